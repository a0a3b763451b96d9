// `useImportingItemsStore`: the import state of every marketplace item the pipeline reports.
import { create } from "zustand";

import { commands, type ImportItem } from "../bindings";

/**
 * Lays changed records over the shown list: a record already shown is replaced in place, and
 * records of marketplace items not shown yet go in front, in their given order.
 */
export function mergeImportUpdates(current: readonly ImportItem[], updates: readonly ImportItem[]): ImportItem[] {
  const byItem = new Map<number, ImportItem>();
  for (const update of updates) byItem.set(update.zindoItemId, update);
  const shown = new Set<number>();
  const walked = current.map((item) => {
    shown.add(item.zindoItemId);
    return byItem.get(item.zindoItemId) ?? item;
  });
  // One record per item, at its first place among the updates, holding its last state.
  const added: ImportItem[] = [];
  for (const update of updates) {
    if (shown.has(update.zindoItemId)) continue;
    shown.add(update.zindoItemId);
    added.push(byItem.get(update.zindoItemId)!);
  }
  return [...added, ...walked];
}

type ImportingItemsState = {
  importingItems: ImportItem[];
  /** False until the first read has answered (or failed): the home screen shows no empty view before. */
  loaded: boolean;
  refreshImportingItems: () => Promise<void>;
  updateImportingItems: (items: readonly ImportItem[]) => void;
  deleteItemFromFrontend: (zindoItemId: number) => void;
};

export const useImportingItemsStore = create<ImportingItemsState>()((set, get) => ({
  importingItems: [],
  loaded: false,
  refreshImportingItems: async () => {
    let result;
    try {
      result = await commands.getImportingItems();
    } catch (error) {
      set({ loaded: true });
      throw error;
    }
    if (result.status === "error") {
      console.error(result.error);
      set({ loaded: true });
      return;
    }
    set({ importingItems: result.data, loaded: true });
  },
  updateImportingItems: (items) => set({ importingItems: mergeImportUpdates(get().importingItems, items) }),
  deleteItemFromFrontend: (zindoItemId) => {
    const current = get().importingItems;
    const kept = current.filter((item) => item.zindoItemId !== zindoItemId);
    if (kept.length !== current.length) set({ importingItems: kept });
  },
}));

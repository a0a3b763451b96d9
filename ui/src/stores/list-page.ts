// `useListPageStore`: the header state of the list page or smart-list page on screen (title,
// description, criteria, loading). Entering a page empties the item store it reads before
// anything is loaded, so a list that cannot be read never shows the previous list's items under
// its own header; and an answer for a page the user has already left is dropped.
import { create } from "zustand";

import type { List, SmartList, SmartListCriteria } from "../bindings";
import type { Result } from "../bindings/transport";

export type NormalListSource = {
  getList: (listId: number) => Promise<Result<List | null, string>>;
  /** Empties the page's item store (its filter and sort stay). */
  clearItems: () => void;
  refreshItems: (listId: number) => Promise<void>;
};

export type SmartListSource = {
  getSmartList: (smartListId: number) => Promise<Result<SmartList | null, string>>;
  clearItems: () => void;
  /** Marks the emptied item store as answered when there is nothing to read. */
  settleEmpty: () => void;
  setCriteriaAndRefreshItems: (criteria: SmartListCriteria) => Promise<void>;
};

type ListPageState = {
  /** "normal:<id>" or "smart:<id>": the page the fields below belong to. */
  pageKey: string | null;
  loading: boolean;
  title: string;
  description: string | null;
  criteria: SmartListCriteria | null;
  enterNormalList: (listId: number, source: NormalListSource) => Promise<void>;
  enterSmartList: (smartListId: number, source: SmartListSource) => Promise<void>;
};

export const useListPageStore = create<ListPageState>()((set, get) => ({
  pageKey: null,
  loading: true,
  title: "",
  description: null,
  criteria: null,

  enterNormalList: async (listId, source) => {
    const pageKey = `normal:${listId}`;
    source.clearItems();
    set({ pageKey, loading: true, title: "", description: null, criteria: null });
    const [list] = await Promise.all([source.getList(listId), source.refreshItems(listId)]);
    if (get().pageKey !== pageKey) return;
    if (list.status === "error") console.error(list.error);
    else if (list.data) set({ title: list.data.title, description: list.data.description ?? null });
    set({ loading: false });
  },

  enterSmartList: async (smartListId, source) => {
    const pageKey = `smart:${smartListId}`;
    source.clearItems();
    set({ pageKey, loading: true, title: "", description: null, criteria: null });
    const list = await source.getSmartList(smartListId);
    if (get().pageKey !== pageKey) return;
    if (list.status === "ok" && list.data?.criteria) {
      const criteria = list.data.criteria;
      set({ title: list.data.title, description: list.data.description ?? null, criteria });
      void source.setCriteriaAndRefreshItems(criteria);
    } else {
      if (list.status === "error") console.error(list.error);
      source.settleEmpty();
    }
    set({ loading: false });
  },
}));

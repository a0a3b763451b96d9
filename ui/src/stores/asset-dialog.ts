// `useAssetDialogStore`: the item dialog and the folder its file explorer shows.
import { create } from "zustand";

import { commands, type DirEntry, type Item } from "../bindings";
import type { Result } from "../bindings/transport";

export type DisplayStyle = "grid" | "list";

type AssetDialogState = {
  open: boolean;
  setOpen: (open: boolean) => void;
  id: string;
  item: Item | null;
  loading: boolean;
  displayStyle: DisplayStyle;
  setDisplayStyle: (style: DisplayStyle) => void;
  workingDir: string[];
  setWorkingDir: (workingDir: string[]) => Promise<void>;
  entries: DirEntry[];
  /** The folder `entries` lists. It differs from `workingDir` only while a listing is on its way;
   * actions on an entry use it, so they never reach a same-named entry of another folder. */
  listedDir: string[];
  selectedEntries: DirEntry[];
  setSelectedEntries: (entries: DirEntry[]) => void;
  openAssetDialog: (id: string) => Promise<void>;
  /** The list whose page is shown (the dialog then offers "Remove from list"); null elsewhere. */
  listId: number | null;
  setListId: (listId: number | null) => void;
  updateItemNameLocally: (name: string) => void;
};

// Listings answer in any order; only the one asked for last may fill the dialog, so a slow
// listing of a folder the user already left never replaces the folder now shown.
let latestListing = 0;

/** A call that throws (the program stopped, the connection dropped) reads as a failed one. */
async function settle<T>(call: Promise<Result<T, string>>): Promise<Result<T, string>> {
  try {
    return await call;
  } catch (error) {
    return { status: "error", error: String(error) };
  }
}
let latestOpening = 0;

type ItemListener = (item: Item) => void;
const deletedListeners = new Set<ItemListener>();
const removedFromListListeners = new Set<(listId: number, item: Item) => void>();

/** Called after the dialog deleted an item, so that the screens showing it drop it at once. */
export function onItemDeleted(listener: ItemListener): () => void {
  deletedListeners.add(listener);
  return () => deletedListeners.delete(listener);
}

/** Called after the dialog removed an item from a list, so that the list page re-reads it. */
export function onItemRemovedFromList(listener: (listId: number, item: Item) => void): () => void {
  removedFromListListeners.add(listener);
  return () => removedFromListListeners.delete(listener);
}

export function notifyItemDeleted(item: Item): void {
  for (const listener of [...deletedListeners]) listener(item);
}

export function notifyItemRemovedFromList(listId: number, item: Item): void {
  for (const listener of [...removedFromListListeners]) listener(listId, item);
}

export const useAssetDialogStore = create<AssetDialogState>()((set, get) => ({
  open: false,
  setOpen: (open) => set(open ? { open } : { open, selectedEntries: [] }),
  id: "",
  item: null,
  loading: true,
  displayStyle: "grid",
  setDisplayStyle: (displayStyle) => set({ displayStyle }),
  workingDir: [],
  setWorkingDir: async (workingDir) => {
    const listing = ++latestListing;
    set({ workingDir, loading: true, selectedEntries: [] });
    const result = await settle(commands.getFileEntries(get().id, workingDir));
    if (listing !== latestListing) return;
    if (result.status === "error") {
      console.error(result.error);
      // The entries shown stay those of the folder listed before: go back to it, so that the
      // breadcrumb and every action name the folder the entries are in.
      set({ workingDir: get().listedDir, loading: false });
      return;
    }
    set({ entries: result.data, listedDir: workingDir, loading: false });
  },
  entries: [],
  listedDir: [],
  selectedEntries: [],
  setSelectedEntries: (selectedEntries) => set({ selectedEntries }),
  openAssetDialog: async (id) => {
    const opening = ++latestOpening;
    const listing = ++latestListing;
    set({ id, open: true, item: null, workingDir: [], entries: [], listedDir: [], selectedEntries: [], loading: true });
    const found = await settle(commands.getItemById(id));
    if (found.status === "error") console.error(found.error);
    // The item belongs to this opening even when the user has already walked into a folder.
    if (opening !== latestOpening) return;
    set({ item: found.status === "ok" ? found.data : null });
    const listed = await settle(commands.getFileEntries(id, []));
    if (listing !== latestListing) return;
    if (listed.status === "error") {
      console.error(listed.error);
      set({ loading: false });
      return;
    }
    set({ entries: listed.data, listedDir: [], loading: false });
  },
  listId: null,
  setListId: (listId) => set({ listId }),
  updateItemNameLocally: (name) => {
    const item = get().item;
    if (item) set({ item: { ...item, displayName: name } });
  },
}));

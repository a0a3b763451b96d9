// `useAssetDialogStore`: the item dialog and the folder its file explorer shows.
import { create } from "zustand";

import { commands, type DirEntry, type Item } from "../bindings";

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
  selectedEntries: DirEntry[];
  setSelectedEntries: (entries: DirEntry[]) => void;
  openAssetDialog: (id: string) => Promise<void>;
  updateItemNameLocally: (name: string) => void;
};

// Listings answer in any order; only the one asked for last may fill the dialog, so a slow
// listing of a folder the user already left never replaces the folder now shown.
let latestListing = 0;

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
    const result = await commands.getFileEntries(get().id, workingDir);
    if (listing !== latestListing) return;
    if (result.status === "error") {
      console.error(result.error);
      set({ loading: false });
      return;
    }
    set({ entries: result.data, loading: false });
  },
  entries: [],
  selectedEntries: [],
  setSelectedEntries: (selectedEntries) => set({ selectedEntries }),
  openAssetDialog: async (id) => {
    const listing = ++latestListing;
    set({ id, open: true, item: null, workingDir: [], entries: [], loading: true });
    const found = await commands.getItemById(id);
    if (found.status === "error") console.error(found.error);
    const item = found.status === "ok" ? found.data : null;
    const listed = await commands.getFileEntries(id, get().workingDir);
    if (listing !== latestListing) return;
    if (listed.status === "error") {
      console.error(listed.error);
      set({ item, loading: false });
      return;
    }
    set({ item, entries: listed.data, loading: false });
  },
  updateItemNameLocally: (name) => {
    const item = get().item;
    if (item) set({ item: { ...item, displayName: name } });
  },
}));

// `useAddListItemDialogStore`: the dialog that adds library items to a list — its candidates,
// its own filter and the chosen ids.
import { create } from "zustand";

import { commands, type Item, type SearchItemsFilter } from "../bindings";
import { defaultFilter, errorText, resolveIds } from "./item-list";

type AddListItemDialogState = {
  open: boolean;
  loading: boolean;
  _unsortedAllItems: Item[];
  filteredItems: Item[];
  filter: SearchItemsFilter;
  invalidQueryText: boolean;
  selectedItemIds: string[];
  excludedItemIds: string[];
  setOpen: (open: boolean) => void;
  refreshFilteredItems: () => Promise<void>;
  applyFilter: (filter: SearchItemsFilter) => Promise<void>;
  setSelectedItemIds: (ids: string[]) => void;
  clearSelectedItemIds: () => void;
  setExcludedItemIds: (ids: string[]) => void;
};

// Only the answer to the filter asked for last fills the dialog (typing sends one per keystroke).
let latestFilter = 0;

export const useAddListItemDialogStore = create<AddListItemDialogState>()((set, get) => ({
  open: false,
  loading: true,
  _unsortedAllItems: [],
  filteredItems: [],
  filter: defaultFilter(),
  invalidQueryText: false,
  selectedItemIds: [],
  excludedItemIds: [],
  setOpen: (open) => {
    set({
      loading: true,
      open,
      filter: defaultFilter(),
      filteredItems: [],
      selectedItemIds: [],
      excludedItemIds: open ? get().excludedItemIds : [],
    });
    if (open) void get().refreshFilteredItems();
  },
  refreshFilteredItems: async () => {
    let result;
    try {
      result = await commands.getAllItems();
    } catch (error) {
      console.error(errorText(error));
      return;
    }
    if (result.status === "error") {
      console.error(result.error);
      return;
    }
    set({ _unsortedAllItems: result.data });
    await get().applyFilter(get().filter);
  },
  applyFilter: async (filter) => {
    const request = ++latestFilter;
    let result;
    try {
      result = await commands.getFilteredAndSortedItemIds(filter, "ImportedAt", null);
    } catch (error) {
      if (request === latestFilter) console.error(errorText(error));
      return;
    }
    if (request !== latestFilter) return;
    if (result.status === "error") {
      if (result.error.type === "DatabaseError") {
        console.error(result.error.data);
        return;
      }
      set({ loading: false, filter, invalidQueryText: true });
      return;
    }
    const excluded = new Set(get().excludedItemIds);
    const filteredItems = resolveIds(result.data, get()._unsortedAllItems).filter((item) => !excluded.has(item.id));
    set({ loading: false, filter, filteredItems, invalidQueryText: false });
  },
  setSelectedItemIds: (selectedItemIds) => set({ selectedItemIds }),
  clearSelectedItemIds: () => set({ selectedItemIds: [] }),
  setExcludedItemIds: (excludedItemIds) => set({ excludedItemIds }),
}));

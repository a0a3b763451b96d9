// `useItemsStore`: the home screen's item list, the whole library.
import { create } from "zustand";

import { commands } from "../bindings";
import {
  errorText,
  initialItemListFields,
  itemListActions,
  loadSequence,
  type ItemListActions,
  type ItemListFields,
} from "./item-list";

type ItemsState = ItemListFields &
  ItemListActions & {
    /** The full id list of the last successful filter, null before the first. */
    filterAppliedIds: string[] | null;
    refreshItems: () => Promise<void>;
    /** Takes a deleted item off the grid at once; the native side no longer answers its id. */
    deleteItemFromFrontend: (id: string) => void;
  };

export const useItemsStore = create<ItemsState>()((set, get) => {
  const actions = itemListActions<ItemsState>(set, get, {
    targets: () => null,
    onFiltered: (ids) => ({ filterAppliedIds: ids }),
  });
  const loads = loadSequence();
  return {
    ...initialItemListFields(),
    filterAppliedIds: null,
    applyFilter: actions.applyFilter,
    clearFilter: actions.clearFilter,
    setSort: actions.setSort,
    refreshItems: async () => {
      const current = loads.start();
      let result;
      try {
        result = await commands.getAllItems();
      } catch (error) {
        if (!current()) return;
        console.error(error);
        set({ connectionError: errorText(error) });
        return;
      }
      if (!current()) return;
      if (result.status === "error") {
        console.error(result.error);
        return;
      }
      set({ _unsortedAllItems: result.data });
      await get().applyFilter(actions.wantedFilter());
    },
    deleteItemFromFrontend: (id) => {
      const items = get().items;
      const kept = items.filter((item) => item.id !== id);
      if (kept.length !== items.length) set({ items: kept });
    },
  };
});

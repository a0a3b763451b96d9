// `useItemsStore`: the home screen's item list, the whole library.
import { create } from "zustand";

import { commands } from "../bindings";
import { initialItemListFields, itemListActions, type ItemListActions, type ItemListFields } from "./item-list";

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
  return {
    ...initialItemListFields(),
    filterAppliedIds: null,
    applyFilter: actions.applyFilter,
    clearFilter: actions.clearFilter,
    setSort: actions.setSort,
    refreshItems: () => actions.loadCandidates(() => commands.getAllItems()),
    deleteItemFromFrontend: (id) => {
      const items = get().items;
      const kept = items.filter((item) => item.id !== id);
      if (kept.length !== items.length) set({ items: kept });
    },
  };
});

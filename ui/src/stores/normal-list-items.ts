// `useNormalListItemsStore`: the items of one list. The store does not remember which list it
// holds: each page passes its id to refreshItems, and the last list asked for is the one shown.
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

type NormalListItemsState = ItemListFields &
  ItemListActions & {
    refreshItems: (listId: number) => Promise<void>;
  };

export const useNormalListItemsStore = create<NormalListItemsState>()((set, get) => {
  const actions = itemListActions<NormalListItemsState>(set, get, {
    targets: (state) => state._unsortedAllItems.map((item) => item.id),
  });
  const loads = loadSequence();
  return {
    ...initialItemListFields(),
    applyFilter: actions.applyFilter,
    clearFilter: actions.clearFilter,
    setSort: actions.setSort,
    refreshItems: async (listId) => {
      // A list left before its items arrived never fills the page of the next one.
      const current = loads.start();
      let result;
      try {
        result = await commands.getAllListItems(listId);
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
  };
});

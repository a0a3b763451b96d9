// `useNormalListItemsStore`: the items of one list. The store does not remember which list it
// holds: each page passes its id to refreshItems, and the last list asked for is the one shown.
import { create } from "zustand";

import { commands } from "../bindings";
import { initialItemListFields, itemListActions, type ItemListActions, type ItemListFields } from "./item-list";

type NormalListItemsState = ItemListFields &
  ItemListActions & {
    refreshItems: (listId: number) => Promise<void>;
  };

export const useNormalListItemsStore = create<NormalListItemsState>()((set, get) => {
  const actions = itemListActions<NormalListItemsState>(set, get, {
    targets: (state) => state._unsortedAllItems.map((item) => item.id),
  });
  return {
    ...initialItemListFields(),
    applyFilter: actions.applyFilter,
    clearFilter: actions.clearFilter,
    setSort: actions.setSort,
    refreshItems: (listId) => actions.loadCandidates(() => commands.getAllListItems(listId)),
  };
});

// `useSmartListItemsStore`: the items matching one smart list's criteria, narrowed further by
// the page's own filter.
import { create } from "zustand";

import { commands, type SearchItemsFilter, type SmartListCriteria } from "../bindings";
import {
  errorText,
  initialItemListFields,
  itemListActions,
  loadSequence,
  type ItemListActions,
  type ItemListFields,
} from "./item-list";

/** The criteria as a search filter: an empty tag list and "All" restrict nothing. */
export function criteriaFilter(criteria: SmartListCriteria): SearchItemsFilter {
  return {
    text: criteria.text,
    main_category: criteria.categoryName,
    sub_category: criteria.subcategoryName,
    tag: criteria.tags,
    age_restriction: criteria.ageRestriction,
  };
}

type SmartListItemsState = ItemListFields &
  ItemListActions & {
    criteria: SmartListCriteria | null;
    setCriteriaAndRefreshItems: (criteria: SmartListCriteria) => Promise<void>;
    refreshItems: () => Promise<void>;
  };

export const useSmartListItemsStore = create<SmartListItemsState>()((set, get) => {
  const actions = itemListActions<SmartListItemsState>(set, get, {
    targets: (state) => state._unsortedAllItems.map((item) => item.id),
  });
  const loads = loadSequence();
  return {
    ...initialItemListFields(),
    criteria: null,
    applyFilter: actions.applyFilter,
    clearFilter: actions.clearFilter,
    setSort: actions.setSort,
    setCriteriaAndRefreshItems: async (criteria) => {
      const current = loads.start();
      let result;
      try {
        result = await commands.searchItems(criteriaFilter(criteria), "ImportedAt");
      } catch (error) {
        if (!current()) return;
        console.error(error);
        set({ connectionError: errorText(error) });
        return;
      }
      if (!current()) return;
      if (result.status === "error") {
        console.error(result.error.type === "DatabaseError" ? result.error.data : result.error.type);
        return;
      }
      set({ criteria, _unsortedAllItems: result.data });
      await get().applyFilter(actions.wantedFilter());
    },
    refreshItems: async () => {
      const criteria = get().criteria;
      if (criteria === null) {
        console.error("Unable to refresh items: criteria is null");
        return;
      }
      await get().setCriteriaAndRefreshItems(criteria);
    },
  };
});

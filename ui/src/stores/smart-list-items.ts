// `useSmartListItemsStore`: the items matching one smart list's criteria, narrowed further by
// the page's own filter.
import { create } from "zustand";

import { commands, type SearchItemsFilter, type SmartListCriteria } from "../bindings";
import { initialItemListFields, itemListActions, type ItemListActions, type ItemListFields } from "./item-list";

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
  return {
    ...initialItemListFields(),
    criteria: null,
    applyFilter: actions.applyFilter,
    clearFilter: actions.clearFilter,
    setSort: actions.setSort,
    // The criteria are kept only with their answer: a failed search leaves the previous ones.
    setCriteriaAndRefreshItems: (criteria) =>
      actions.loadCandidates(() => commands.searchItems(criteriaFilter(criteria), "ImportedAt"), {
        logged: (error) => (error.type === "DatabaseError" ? error.data : error.type),
        with: { criteria },
      }),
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

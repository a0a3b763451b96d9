// The item stores the list screens read: the items of the list on screen, the items a smart
// list's criteria select, and the add-items dialog. Kept behind this one module so the list
// screens take the shared stores from here alone.
import { create } from "zustand";

import { commands, type Item, type SearchItemsFilter, type SmartListCriteria, type SortOrder } from "../../bindings";
import { criteriaToFilter } from "./logic";

export function emptyFilter(): SearchItemsFilter {
  return { text: null, main_category: null, sub_category: null, tag: null, age_restriction: null };
}

/** The ids in the order given, mapped onto the candidates (ids without one are dropped). */
function resolve(ids: readonly string[], candidates: readonly Item[]): Item[] {
  const byId = new Map<string, Item>();
  for (const item of candidates) if (!byId.has(item.id)) byId.set(item.id, item);
  return ids.flatMap((id) => byId.get(id) ?? []);
}

type ListItemsState = {
  _unsortedAllItems: Item[];
  items: Item[];
  filter: SearchItemsFilter;
  invalidQueryText: boolean;
  sort: SortOrder;
  reverse: boolean;
  applyFilter: (filter: SearchItemsFilter) => Promise<void>;
};

function listItemsSlice(
  set: (partial: Partial<ListItemsState>) => void,
  get: () => ListItemsState,
): Omit<ListItemsState, never> {
  return {
    _unsortedAllItems: [],
    items: [],
    filter: emptyFilter(),
    invalidQueryText: false,
    sort: "ImportedAt",
    reverse: true,
    applyFilter: async (filter) => {
      const candidates = get()._unsortedAllItems;
      const result = await commands.getFilteredAndSortedItemIds(filter, get().sort, candidates.map((i) => i.id));
      if (result.status === "error") {
        if (result.error.type === "InvalidQueryText") set({ filter, invalidQueryText: true });
        else console.error(result.error.data);
        return;
      }
      set({ filter, items: resolve(result.data, get()._unsortedAllItems), invalidQueryText: false });
    },
  };
}

type NormalListItemsState = ListItemsState & { refreshItems: (listId: number) => Promise<void> };

export const useNormalListItemsStore = create<NormalListItemsState>()((set, get) => ({
  ...listItemsSlice(set, get),
  refreshItems: async (listId) => {
    const result = await commands.getAllListItems(listId);
    if (result.status === "error") {
      console.error(result.error);
      return;
    }
    set({ _unsortedAllItems: result.data });
    await get().applyFilter(get().filter);
  },
}));

type SmartListItemsState = ListItemsState & {
  criteria: SmartListCriteria | null;
  setCriteriaAndRefreshItems: (criteria: SmartListCriteria) => Promise<void>;
  refreshItems: () => Promise<void>;
};

export const useSmartListItemsStore = create<SmartListItemsState>()((set, get) => ({
  ...listItemsSlice(set, get),
  criteria: null,
  setCriteriaAndRefreshItems: async (criteria) => {
    const result = await commands.searchItems(criteriaToFilter(criteria), "ImportedAt");
    if (result.status === "error") {
      console.error(result.error);
      return;
    }
    set({ criteria, _unsortedAllItems: result.data });
    await get().applyFilter(get().filter);
  },
  refreshItems: async () => {
    const criteria = get().criteria;
    if (criteria === null) {
      console.error("Unable to refresh items: criteria is null");
      return;
    }
    await get().setCriteriaAndRefreshItems(criteria);
  },
}));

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

export const useAddListItemDialogStore = create<AddListItemDialogState>()((set, get) => ({
  open: false,
  loading: true,
  _unsortedAllItems: [],
  filteredItems: [],
  filter: emptyFilter(),
  invalidQueryText: false,
  selectedItemIds: [],
  excludedItemIds: [],
  setOpen: (open) => {
    set({
      loading: true,
      open,
      filter: emptyFilter(),
      filteredItems: [],
      selectedItemIds: [],
      excludedItemIds: open ? get().excludedItemIds : [],
    });
    if (open) void get().refreshFilteredItems();
  },
  refreshFilteredItems: async () => {
    const result = await commands.getAllItems();
    if (result.status === "error") {
      console.error(result.error);
      return;
    }
    set({ _unsortedAllItems: result.data });
    await get().applyFilter(get().filter);
  },
  applyFilter: async (filter) => {
    const result = await commands.getFilteredAndSortedItemIds(filter, "ImportedAt", null);
    if (result.status === "error") {
      if (result.error.type === "InvalidQueryText") set({ loading: false, filter, invalidQueryText: true });
      else console.error(result.error.data);
      return;
    }
    const excluded = new Set(get().excludedItemIds);
    const filteredItems = resolve(result.data, get()._unsortedAllItems).filter((item) => !excluded.has(item.id));
    set({ loading: false, filter, filteredItems, invalidQueryText: false });
  },
  setSelectedItemIds: (ids) => set({ selectedItemIds: ids }),
  clearSelectedItemIds: () => set({ selectedItemIds: [] }),
  setExcludedItemIds: (ids) => set({ excludedItemIds: ids }),
}));

// Which item store a filter popover or sort selector is bound to.
import type { SearchItemsFilter, SortOrder } from "../../bindings";
import { useAddListItemDialogStore } from "../../stores/add-list-item-dialog";
import { useItemsStore } from "../../stores/items";
import { useNormalListItemsStore } from "../../stores/normal-list-items";
import { useSmartListItemsStore } from "../../stores/smart-list-items";

export type SortDestination = "top-page" | "normal-list" | "smart-list";
export type FilterDestination = SortDestination | "list-add-item";

type FilterBinding = { filter: SearchItemsFilter; applyFilter: (filter: SearchItemsFilter) => Promise<void> };
type SortBinding = { sort: SortOrder; reverse: boolean; setSort: (sort: SortOrder, reverse: boolean) => Promise<void> };

const sortStores = {
  "top-page": useItemsStore,
  "normal-list": useNormalListItemsStore,
  "smart-list": useSmartListItemsStore,
} as const;

/** The bound store's filter and applyFilter (hooks of every store run, so the order never changes). */
export function useFilterBinding(destination: FilterDestination): FilterBinding {
  const home = useItemsStore((s) => (destination === "top-page" ? s.filter : null));
  const normal = useNormalListItemsStore((s) => (destination === "normal-list" ? s.filter : null));
  const smart = useSmartListItemsStore((s) => (destination === "smart-list" ? s.filter : null));
  const dialog = useAddListItemDialogStore((s) => (destination === "list-add-item" ? s.filter : null));
  const filter = (home ?? normal ?? smart ?? dialog)!;
  const applyFilter = (next: SearchItemsFilter) =>
    destination === "list-add-item"
      ? useAddListItemDialogStore.getState().applyFilter(next)
      : sortStores[destination].getState().applyFilter(next);
  return { filter, applyFilter };
}

export function useSortBinding(destination: SortDestination): SortBinding {
  const pick = (s: { sort: SortOrder; reverse: boolean }) => `${s.sort}:${s.reverse}`;
  const home = useItemsStore((s) => (destination === "top-page" ? pick(s) : null));
  const normal = useNormalListItemsStore((s) => (destination === "normal-list" ? pick(s) : null));
  const smart = useSmartListItemsStore((s) => (destination === "smart-list" ? pick(s) : null));
  const [sort, reverse] = (home ?? normal ?? smart)!.split(":") as [SortOrder, string];
  return {
    sort,
    reverse: reverse === "true",
    setSort: (next, direction) => sortStores[destination].getState().setSort(next, direction),
  };
}

// The home screen's pure part: which imports to show under the current filter.
import type { ImportItem } from "../bindings";
import { marketplaceItemId } from "../item-id";

/** Every import before the first filter; after it, only those whose item passed the filter. */
export function shownImportingItems(
  importing: readonly ImportItem[],
  filterAppliedIds: readonly string[] | null,
): readonly ImportItem[] {
  // Nothing imported (the usual case): no set over the whole library's ids.
  if (filterAppliedIds === null || importing.length === 0) return importing;
  const passed = new Set(filterAppliedIds);
  return importing.filter((item) => passed.has(marketplaceItemId(item.zindoItemId)));
}

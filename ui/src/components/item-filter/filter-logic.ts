// The filter popover's and sort selector's pure parts.
import type { AgeRestriction, SearchItemsFilter, SortOrder, ZindoCategory } from "../../bindings";
import type { Catalogue } from "../../i18n/catalogue";

/** Parent category name → its sub category names, both in the order of the answer. */
export type Categories = Map<string, string[]>;

export function categoriesFrom(answer: readonly ZindoCategory[]): Categories {
  const map: Categories = new Map();
  for (const { parent, sub } of answer) {
    const subs = map.get(parent);
    if (subs) subs.push(sub.name);
    else map.set(parent, [sub.name]);
  }
  return map;
}

/** The badge: category, age restriction other than All, a non-empty tag list; 0 to 3. */
export function appliedFilterCount(filter: SearchItemsFilter): number {
  let count = 0;
  if (filter.main_category !== null || filter.sub_category !== null) count++;
  if (filter.age_restriction !== null && filter.age_restriction !== "All") count++;
  if (filter.tag !== null && filter.tag.length > 0) count++;
  return count;
}

/** The tag list with the tag taken out when it is there, else appended. */
export function toggledTags(current: readonly string[] | null, tag: string): string[] {
  const list = current ?? [];
  return list.includes(tag) ? list.filter((t) => t !== tag) : [...list, tag];
}

export function withCategory(filter: SearchItemsFilter, parent: string | null, sub: string | null): SearchItemsFilter {
  return { ...filter, main_category: parent, sub_category: sub };
}

/** "Clear filters": everything but the search text. */
export function clearedFilter(filter: SearchItemsFilter): SearchItemsFilter {
  return { ...filter, main_category: null, sub_category: null, tag: null, age_restriction: null };
}

/** "All Ages" and "R-18 Only" toggle their value; a second click goes back to All. */
export function nextAgeRestriction(current: AgeRestriction, clicked: "Safe" | "AdultOnly"): AgeRestriction {
  return current === clicked ? "All" : clicked;
}

/** Tags whose locale-lower-cased name holds the search text, in the given order. */
export function visibleTags(tags: readonly string[], search: string): string[] {
  const wanted = search.toLocaleLowerCase();
  if (wanted === "") return [...tags];
  return tags.filter((tag) => tag.toLocaleLowerCase().includes(wanted));
}

/** The tag list's height: 24 px a row, at least one row, at most 160 px. */
export function tagListHeight(shown: number): number {
  return Math.min(Math.max(shown * 24, 24), 160);
}

export type SortChoice = { sort: SortOrder; reverse: boolean };

/** The eight orders, in the order the selector lists them (two columns, row by row). */
export const SORT_CHOICES: readonly SortChoice[] = [
  { sort: "ItemName", reverse: false },
  { sort: "ItemName", reverse: true },
  { sort: "ShopName", reverse: false },
  { sort: "ShopName", reverse: true },
  { sort: "ImportedAt", reverse: true },
  { sort: "ImportedAt", reverse: false },
  { sort: "PublishedAt", reverse: true },
  { sort: "PublishedAt", reverse: false },
];

export function sortLabel(texts: Catalogue["sort"], { sort, reverse }: SortChoice): string {
  const group = {
    ItemName: texts.name,
    ShopName: texts.shop,
    ImportedAt: texts.importedAt,
    PublishedAt: texts.publishedAt,
  }[sort];
  return reverse ? group.desc : group.asc;
}

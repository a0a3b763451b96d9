// What the lists screen, the list pages and the criteria editor compute without the native side:
// criteria as a search filter, the order of the overview's cards, route ids and the geometry of
// the thumbnail stack.
import type { List, SearchItemsFilter, SmartList, SmartListCriteria, Thumbnail } from "../../bindings";

/** The criteria a new smart list starts with: nothing restricts. */
export function defaultSmartListCriteria(): SmartListCriteria {
  return { text: null, categoryName: null, subcategoryName: null, ageRestriction: "All", tags: [] };
}

/** The search filter a smart list's criteria stand for (an empty tag list is passed as it is). */
export { criteriaFilter as criteriaToFilter } from "../../stores/smart-list-items";

/** The criteria editor's live preview: the text as typed, and no tag condition for no tags. */
export function previewFilter(typedText: string, criteria: SmartListCriteria): SearchItemsFilter {
  return {
    text: typedText,
    main_category: criteria.categoryName ?? null,
    sub_category: criteria.subcategoryName ?? null,
    tag: criteria.tags.length > 0 ? criteria.tags : null,
    age_restriction: criteria.ageRestriction,
  };
}

export type ListsFilter = "all" | "list" | "smartList";

export type ListEntry = {
  id: number;
  isSmartList: boolean;
  title: string;
  description: string | null;
  createdAt: string;
  criteria: SmartListCriteria | null;
};

function timeOf(text: string): number {
  const time = Date.parse(text);
  return Number.isNaN(time) ? 0 : time;
}

/** The cards shown: lists, then smart lists, newest first (a stable sort keeps equal times in that order). */
export function listEntries(
  lists: readonly List[],
  smartLists: readonly SmartList[],
  filter: ListsFilter,
): ListEntry[] {
  const entries: ListEntry[] = [];
  if (filter !== "smartList") {
    for (const list of lists)
      entries.push({
        id: list.id,
        isSmartList: false,
        title: list.title,
        description: list.description ?? null,
        createdAt: list.createdAt,
        criteria: null,
      });
  }
  if (filter !== "list") {
    for (const list of smartLists)
      entries.push({
        id: list.id,
        isSmartList: true,
        title: list.title,
        description: list.description ?? null,
        createdAt: list.createdAt,
        criteria: list.criteria ?? null,
      });
  }
  const times = new Map(entries.map((entry) => [entry, timeOf(entry.createdAt)]));
  return entries.sort((a, b) => times.get(b)! - times.get(a)!);
}

/** Where a card leads. */
export function entryPath(entry: Pick<ListEntry, "id" | "isSmartList">): string {
  return `${entry.isSmartList ? "/smart-list" : "/normal-list"}/${entry.id.toString(10)}`;
}

/** A route's list id: decimal digits only, else null (the page then goes back to "/list"). */
export function parseListId(param: string): number | null {
  if (!/^[0-9]+$/.test(param)) return null;
  const id = Number(param);
  return Number.isSafeInteger(id) ? id : null;
}

/** The pictures of the first five items, an item without one giving null. */
export function firstThumbnails(items: readonly { thumbnail?: Thumbnail | null }[]): (Thumbnail | null)[] {
  return items.slice(0, 5).map((item) => item.thumbnail ?? null);
}

/** The empty description is sent as none. */
export function optionalText(text: string): string | null {
  return text === "" ? null : text;
}

export type StackSize = "sm" | "md" | "lg";
export type StackLayout = "horizontal" | "square";
export type TilePlacement = { sizeRem: number; x: number; y: number; rotate: number };

const HORIZONTAL_TILE: Record<StackSize, number> = { sm: 4, md: 5, lg: 6 };
const SQUARE_TILE: Record<StackSize, number> = { sm: 6, md: 8, lg: 10 };
const SQUARE_STEP: Record<StackSize, [number, number]> = { sm: [9, 6], md: [12, 8], lg: [15, 10] };

/** Where tile `index` of `count` sits (px and degrees): the tiles spread over positions 0 to 4. */
export function tilePlacement(index: number, count: number, size: StackSize, layout: StackLayout): TilePlacement {
  const sizeRem = layout === "horizontal" ? HORIZONTAL_TILE[size] : SQUARE_TILE[size];
  if (count <= 1) return { sizeRem, x: 0, y: 0, rotate: 0 };
  const p = (index * 4) / (count - 1);
  if (layout === "horizontal") {
    return { sizeRem, x: (p - 2) * 16, y: Math.abs(p - 2.5) * 2 - 6, rotate: (p - 2) * 4 };
  }
  const d = (p - 2) * (count === 2 ? 0.6 : 1);
  const [t, v] = SQUARE_STEP[size];
  return { sizeRem, x: d * t, y: d * v, rotate: d * 6 };
}

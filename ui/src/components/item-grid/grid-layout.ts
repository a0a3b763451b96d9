// The item grid's pure parts: the column count for a width, the entries (import progress cards
// first) and their cutting into rows.
import type { ImportItem, Item } from "../../bindings";

export const COLUMN_WIDTH = 160;

/** The wanted column count for a measured width; a width of 0 (not laid out) keeps the count. */
export function columnCountFor(width: number, current: number): number {
  if (!(width > 0)) return current;
  return Math.max(1, Math.floor(width / COLUMN_WIDTH));
}

export type GridEntry = { type: "ImportItem"; data: ImportItem } | { type: "Item"; data: Item };

/** The grid's entries, read by position: only the cards in view are ever made into entries, so a
 * library of any size costs no per-item work before its first screen is drawn. */
export type GridEntries = { readonly length: number; at: (index: number) => GridEntry };

/**
 * Progress cards first, in the given order, then the items (reversed when asked). An item whose
 * marketplace record is being imported again is shown only by its progress card.
 */
export function gridEntries(
  items: readonly Item[],
  reverse: boolean,
  importingItems: readonly ImportItem[] = [],
): GridEntries {
  let shown = items;
  if (importingItems.length > 0) {
    const importing = new Set(importingItems.map((item) => item.zindoItemId));
    if (items.some((item) => item.zindoItem && importing.has(item.zindoItem.id)))
      shown = items.filter((item) => !(item.zindoItem && importing.has(item.zindoItem.id)));
  }
  const first = importingItems.length;
  return {
    length: first + shown.length,
    at: (index) => {
      if (index < first) return { type: "ImportItem", data: importingItems[index]! };
      const at = index - first;
      return { type: "Item", data: shown[reverse ? shown.length - 1 - at : at]! };
    },
  };
}

/** The number of rows of `columns` entries; no columns yet: no rows. */
export function rowCount(entries: number, columns: number): number {
  return columns > 0 ? Math.ceil(entries / columns) : 0;
}

/** Row `row` of `columns` entries; the last may be shorter. */
export function gridRow(entries: GridEntries, columns: number, row: number): GridEntry[] {
  const out: GridEntry[] = [];
  for (let at = row * columns; at < Math.min(entries.length, (row + 1) * columns); at++) out.push(entries.at(at));
  return out;
}

export function entryKey(entry: GridEntry): string {
  return entry.type === "ImportItem" ? `import:${entry.data.importIds.join(",")}` : entry.data.id;
}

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

/**
 * Progress cards first, in the given order, then the items (reversed when asked). An item whose
 * marketplace record is being imported again is shown only by its progress card.
 */
export function gridEntries(
  items: readonly Item[],
  reverse: boolean,
  importingItems: readonly ImportItem[] = [],
): GridEntry[] {
  const importing = new Set(importingItems.map((item) => item.zindoItemId));
  const entries: GridEntry[] = importingItems.map((data) => ({ type: "ImportItem", data }));
  const ordered = reverse ? [...items].reverse() : items;
  for (const item of ordered) {
    if (item.zindoItem && importing.has(item.zindoItem.id)) continue;
    entries.push({ type: "Item", data: item });
  }
  return entries;
}

/** Rows of `columns` entries; the last may be shorter. No columns yet: no rows. */
export function chunkRows<T>(entries: readonly T[], columns: number): T[][] {
  if (columns <= 0) return [];
  const rows: T[][] = [];
  for (let at = 0; at < entries.length; at += columns) rows.push(entries.slice(at, at + columns));
  return rows;
}

export function entryKey(entry: GridEntry): string {
  return entry.type === "ImportItem" ? `import:${entry.data.importIds.join(",")}` : entry.data.id;
}

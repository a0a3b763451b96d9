// What an import card shows, derived from its phase and progress, and the sheet's list of cards.
import type { ImportItem, ImportPhase, Thumbnail } from "../../bindings";
import type { ImportCompletedItem } from "../../stores/download-manager";

/** The bar width in per cent: cut (not rounded) to two decimals while it moves. */
export function normalizedProgress(phase: ImportPhase, progress: number | null): number {
  switch (phase) {
    case "Downloading":
    case "Extracting": {
      const value = progress === null || Number.isNaN(progress) ? 0 : Math.min(100, Math.max(0, progress));
      return Math.trunc(value * 100 + 1e-9) / 100;
    }
    case "Queue":
    case "Completed":
      return 100;
    default:
      return 0;
  }
}

/** The shortest decimal form (42.5, 10), never with trailing zeros. */
export function progressText(value: number): string {
  return String(value);
}

export type SheetEntry = {
  zindoItemId: number;
  name: string;
  shopName: string;
  thumbnail: Thumbnail | null;
  phase: ImportPhase;
  progress: number;
};

/** The imports in progress in store order, then the finished ones newest first, each item once. */
export function sheetEntries(
  importing: readonly ImportItem[],
  completed: readonly ImportCompletedItem[],
): SheetEntry[] {
  const shown = new Set<number>();
  const entries: SheetEntry[] = importing.map((item) => {
    shown.add(item.zindoItemId);
    return {
      zindoItemId: item.zindoItemId,
      name: item.name,
      shopName: item.shopName,
      thumbnail: item.thumbnail,
      phase: item.phase,
      progress: item.progress ?? 0,
    };
  });
  for (let i = completed.length - 1; i >= 0; i--) {
    const item = completed[i]!;
    if (shown.has(item.zindoItemId)) continue;
    shown.add(item.zindoItemId);
    entries.push({
      zindoItemId: item.zindoItemId,
      name: item.name,
      shopName: item.shopName,
      thumbnail: item.thumbnail,
      phase: item.downloaded ? "Completed" : "DownloadSkipped",
      progress: 100,
    });
  }
  return entries;
}

/** The started toast's description: name, the variation in parentheses, and the shop. */
export function importStartedDescription(itemName: string, variationName: string | null, shopName: string): string {
  const variation = variationName === null ? "" : `(${variationName})`;
  return `${itemName} ${variation} - ${shopName}`;
}

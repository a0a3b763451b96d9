// What an import card shows, derived from its phase and progress, and the sheet's list of cards.
import type { ImportItem, ImportPhase, Thumbnail } from "../../bindings";
import { placeholder } from "../../i18n/catalogue";
import type { ImportCompletedItem } from "../../stores/download-manager";

// The downloader sends `written / total * 100` as a double, so a true 29 % arrives as
// 28.999999999999996; cutting that as it stands would show 28.99. The product is lifted by a few
// units in the last place first, far less than any real step of a transfer below some 50 GB.
/** What both import cards (the sheet's row and the grid's large card) are given. */
export type ImportCardProps = {
  thumbnail: Thumbnail | null;
  name: string | null;
  shopName: string | null;
  phase: ImportPhase;
  progress: number;
  /** Makes the card a button. */
  onClick?: () => void;
  className?: string;
};

const CUT_TOLERANCE = 1 + 4 * Number.EPSILON;

/** The shown per cent (bar width and text) of every import card: clamped to 0..100 and cut (not
 * rounded) to two decimals while it moves. */
export function shownProgress(phase: ImportPhase, progress: number | null): number {
  switch (phase) {
    case "Downloading":
    case "Extracting": {
      const value = progress === null || Number.isNaN(progress) ? 0 : Math.min(100, Math.max(0, progress));
      return Math.trunc(value * 100 * CUT_TOLERANCE) / 100;
    }
    case "Queue":
    case "Completed":
      return 100;
    default:
      return 0;
  }
}

/** The shortest decimal form of a shown per cent (42.5, 10), never with trailing zeros. */
export function progressText(value: number): string {
  return String(value);
}

/** The status line of a moving import ("Downloading... (0.29%)"), or null for the other phases. */
export function progressStatus(
  texts: { downloading: string; extracting: string },
  phase: ImportPhase,
  progress: number | null,
): string | null {
  if (phase !== "Downloading" && phase !== "Extracting") return null;
  const text = phase === "Downloading" ? texts.downloading : texts.extracting;
  return placeholder(text, [progressText(shownProgress(phase, progress))]);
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

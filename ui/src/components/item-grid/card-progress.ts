// The progress an import card shows for its phase.
import type { ImportPhase } from "../../bindings";

/** Downloading and extracting: the progress clamped to 0..100, rounded down to two decimals. */
export function shownProgress(phase: ImportPhase, progress: number | null): number {
  switch (phase) {
    case "Downloading":
    case "Extracting": {
      const p = Math.min(100, Math.max(0, Number.isFinite(progress) ? (progress as number) : 0));
      return Math.floor(p * 100) / 100;
    }
    case "Queue":
    case "Completed":
      return 100;
    default:
      return 0;
  }
}

/** The number as a decimal text without trailing zeros (42.5, 33.33, 100). */
export function progressText(value: number): string {
  return String(Number(value.toFixed(2)));
}

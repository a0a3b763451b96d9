// The screen's map from package key to licence text: one key per package name and distinct text.
export type AttributionEntry = { text: string; usedBy: string[] };

/** Separates a repeated package name from its counter in a key ("three_____1"). */
const REPEAT = "_____";

/** Keys in display order (locale-aware) with their texts. A name listed again with the same text
 * keeps its one key; with another text it gets the next free "name_____N". */
export function buildAttributionMap(list: readonly AttributionEntry[]): [key: string, text: string][] {
  const map = new Map<string, string>();
  for (const entry of list) {
    if (entry.text === "") continue;
    for (const name of entry.usedBy) {
      for (let counter = 0; ; counter += 1) {
        const key = counter === 0 ? name : `${name}${REPEAT}${counter}`;
        const held = map.get(key);
        if (held === undefined) {
          map.set(key, entry.text);
          break;
        }
        if (held === entry.text) break;
      }
    }
  }
  return [...map].sort(([a], [b]) => a.localeCompare(b));
}

/** The name a key shows: the key without its repeat counter. */
export function visibleName(key: string): string {
  return key.replace(/_____\d*$/, "");
}

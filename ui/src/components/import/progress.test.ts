import { describe, expect, it } from "vitest";

import type { ImportItem } from "../../bindings";
import { en } from "../../i18n/en";
import { importStartedDescription, progressStatus, progressText, sheetEntries, shownProgress } from "./progress";

describe("shownProgress", () => {
  it.each([
    ["Downloading", 99.999, 99.99],
    ["Downloading", 0.29, 0.29],
    ["Downloading", 33.333, 33.33],
    ["Extracting", 42.5, 42.5],
    ["Downloading", -3, 0],
    ["Extracting", -4, 0],
    ["Extracting", 150, 100],
    ["Downloading", 150, 100],
    ["Downloading", null, 0],
    ["Downloading", Number.NaN, 0],
    ["Queue", 5, 100],
    ["Queue", 10, 100],
    ["Completed", null, 100],
    ["Completed", 10, 100],
    ["DownloadSkipped", 50, 0],
    ["Failed", 50, 0],
  ] as const)("%s %s -> %s", (phase, progress, shown) => {
    expect(shownProgress(phase, progress)).toBe(shown);
  });

  it.each([
    [42.57, "42.57"],
    [42.5, "42.5"],
    [10, "10"],
    [100, "100"],
    [0, "0"],
  ])("%s reads %s", (value, want) => expect(progressText(value)).toBe(want));
});

// What the downloader sends for `written` of `total` bytes, computed as it does: a double
// division, times 100, at most 100.
const sent = (written: number, total: number) => Math.min(100, (written / total) * 100);

// The exact per cent cut to two decimals, in integers, as the text a user must read.
function exactText(written: number, total: number): string {
  const hundredths = (BigInt(written) * 10000n) / BigInt(total);
  const whole = hundredths / 100n;
  const fraction = (hundredths % 100n).toString().padStart(2, "0").replace(/0+$/, "");
  return fraction === "" ? `${whole}` : `${whole}.${fraction}`;
}

// Every byte count of small files, and for large ones the counts on both sides of each step of
// 0.01 % (where a cut that lost a unit in the last place would show the step below).
function writtenValues(total: number): number[] {
  if (total <= 100_000) return Array.from({ length: total + 1 }, (_, i) => i);
  const values = new Set<number>([0, 1, total - 1, total]);
  for (let step = 0; step <= 10000; step += 7) {
    const first = Math.ceil((step * total) / 10000);
    for (const w of [first - 1, first, first + 1]) if (w >= 0 && w <= total) values.add(w);
  }
  return [...values];
}

describe("the progress a card shows for the downloader's values", () => {
  const totals = [1, 3, 7, 100, 1000, 1001, 4096, 65_537, 1_000_003, 2 ** 31 - 1, 10 * 2 ** 30 + 12_345];
  it.each(totals)("every value of a %s-byte file reads as its exact per cent, cut", (total) => {
    const wrong: string[] = [];
    for (const written of writtenValues(total)) {
      const want = `Downloading... (${exactText(written, total)}%)`;
      const shown = progressStatus(en.asset.import, "Downloading", sent(written, total));
      if (shown !== want) wrong.push(`${written}/${total}: ${shown} instead of ${want}`);
    }
    expect(wrong).toEqual([]);
  });

  it("gives the status only while the import moves", () => {
    expect(progressStatus(en.asset.import, "Extracting", 12.345)).toBe("Extracting... (12.34%)");
    for (const phase of ["Queue", "Completed", "DownloadSkipped", "Failed"] as const)
      expect(progressStatus(en.asset.import, phase, 50)).toBeNull();
  });
});

const importing = (id: number, phase: ImportItem["phase"], progress: number | null): ImportItem =>
  ({ zindoItemId: id, name: `n${id}`, shopName: "s", thumbnail: null, phase, progress }) as ImportItem;
const done = (id: number, downloaded: boolean, name = `n${id}`) => ({
  zindoItemId: id,
  name,
  shopName: "s",
  thumbnail: null,
  downloaded,
});

describe("sheetEntries", () => {
  it("lists importing first, then finished newest first, each item once", () => {
    const entries = sheetEntries(
      [importing(1, "Downloading", null), importing(2, "Queue", 3)],
      [done(3, true), done(1, true), done(4, false, "old"), done(5, true), done(4, true, "new")],
    );
    expect(entries.map((e) => [e.zindoItemId, e.phase, e.progress, e.name])).toEqual([
      [1, "Downloading", 0, "n1"],
      [2, "Queue", 3, "n2"],
      [4, "Completed", 100, "new"],
      [5, "Completed", 100, "n5"],
      [3, "Completed", 100, "n3"],
    ]);
    expect(sheetEntries([], [done(6, false)])[0]!.phase).toBe("DownloadSkipped");
    expect(sheetEntries([], [])).toEqual([]);
  });
});

describe("importStartedDescription", () => {
  it("puts the variation in parentheses and leaves it out when null", () => {
    expect(importStartedDescription("Hat", "Blue", "Shop")).toBe("Hat (Blue) - Shop");
    expect(importStartedDescription("Hat", null, "Shop")).toBe("Hat  - Shop");
  });
});

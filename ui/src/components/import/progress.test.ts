import { describe, expect, it } from "vitest";

import type { ImportItem } from "../../bindings";
import { importStartedDescription, normalizedProgress, progressText, sheetEntries } from "./progress";

describe("normalizedProgress", () => {
  it.each([
    ["Downloading", 99.999, 99.99],
    ["Downloading", 0.29, 0.29],
    ["Extracting", 42.5, 42.5],
    ["Downloading", -3, 0],
    ["Extracting", 150, 100],
    ["Downloading", null, 0],
    ["Queue", 5, 100],
    ["Completed", null, 100],
    ["DownloadSkipped", 50, 0],
    ["Failed", 50, 0],
  ] as const)("%s %s -> %s", (phase, progress, shown) => {
    expect(normalizedProgress(phase, progress)).toBe(shown);
  });

  it("writes the shortest form", () => {
    expect(progressText(42.5)).toBe("42.5");
    expect(progressText(10)).toBe("10");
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

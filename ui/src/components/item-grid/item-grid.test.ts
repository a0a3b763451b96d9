import { describe, expect, it } from "vitest";

import type { ImportItem, Item } from "../../bindings";
import { chunkRows, columnCountFor, entryKey, gridEntries } from "./grid-layout";
import { thumbnailPath } from "./thumbnail-source";
import { throttleDelay } from "./use-throttle";
import { dragOffset, thumbGeometry } from "./VirtualScrollbar";

const item = (id: string, zindoId?: number): Item => ({
  id,
  displayName: id,
  shopName: "s",
  thumbnail: null,
  zindoItem: zindoId === undefined ? null : ({ id: zindoId } as Item["zindoItem"]),
});
const importing = (zindoItemId: number): ImportItem => ({
  importIds: [zindoItemId, zindoItemId + 1],
  zindoItemId,
  variationIds: [],
  name: "n",
  shopName: "s",
  thumbnail: null,
  phase: "Downloading",
  progress: null,
  totalFiles: 1,
  downloadCompletedFiles: 0,
});

describe("column count", () => {
  it.each([
    [159, 1],
    [160, 1],
    [320, 2],
    [479, 2],
    [1000, 6],
  ])("%i px gives %i columns", (width, want) => expect(columnCountFor(width, 0)).toBe(want));
  it("a width of 0 keeps the count", () => expect(columnCountFor(0, 4)).toBe(4));
});

describe("entries and rows", () => {
  it("progress cards first; reversed items; an item imported again shows only as its progress card", () => {
    const entries = gridEntries([item("u1"), item("b7", 7), item("u3")], true, [importing(9), importing(7)]);
    expect(entries.map(entryKey)).toEqual(["import:9,10", "import:7,8", "u3", "u1"]);
  });
  it("no importing items: the items as given", () => {
    expect(gridEntries([item("a"), item("b")], false).map(entryKey)).toEqual(["a", "b"]);
  });
  it.each([
    { entries: 7, columns: 3, want: [3, 3, 1] },
    { entries: 6, columns: 3, want: [3, 3] },
    { entries: 0, columns: 3, want: [] },
    { entries: 5, columns: 0, want: [] },
  ])("$entries entries in $columns columns", ({ entries, columns, want }) => {
    expect(
      chunkRows(
        Array.from({ length: entries }, (_, i) => i),
        columns,
      ).map((row) => row.length),
    ).toEqual(want);
  });
});

describe("throttle", () => {
  it.each([
    { now: 1000, last: 900, interval: 50, want: 0 },
    { now: 1000, last: 980, interval: 50, want: 30 },
    { now: 1000, last: 1000, interval: 500, want: 500 },
  ])("a change at $now after an update at $last waits $want ms", ({ now, last, interval, want }) =>
    expect(throttleDelay(now, last, interval)).toBe(want),
  );
});

describe("scrollbar", () => {
  it.each([
    { metrics: { ratio: 0, visible: 500, total: 500 }, want: null },
    { metrics: { ratio: 0, visible: 500, total: 1000 }, want: { length: 250, offset: 0 } },
    { metrics: { ratio: 1, visible: 500, total: 1000 }, want: { length: 250, offset: 250 } },
    { metrics: { ratio: 0.5, visible: 100, total: 100000 }, want: { length: 20, offset: 40 } },
  ])("$metrics", ({ metrics, want }) => expect(thumbGeometry(metrics)).toEqual(want));
  it("a drag moves the offset by the pointer's share of the track, clamped", () => {
    const m = { visible: 500, total: 1000, thumb: 250 };
    expect(dragOffset(0, 125, m)).toBe(250);
    expect(dragOffset(100, -1000, m)).toBe(0);
    expect(dragOffset(0, 5000, m)).toBe(500);
  });
});

it("a thumbnail file lies in the thumbnails folder of the data folder", () => {
  expect(thumbnailPath("/home/u/.local/share/quorvel", "/", "a.png")).toBe(
    "/home/u/.local/share/quorvel/thumbnails/a.png",
  );
  expect(thumbnailPath("/data/", "/", "a.png")).toBe("/data/thumbnails/a.png");
});

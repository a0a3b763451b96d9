import { describe, expect, it } from "vitest";

import type { ImportItem, Item } from "../../bindings";
import { columnCountFor, entryKey, gridEntries, gridRow, rowCount, type GridEntries } from "./grid-layout";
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

const all = (entries: GridEntries) => Array.from({ length: entries.length }, (_, i) => entries.at(i));

describe("entries and rows", () => {
  it("progress cards first; reversed items; an item imported again shows only as its progress card", () => {
    const entries = gridEntries([item("u1"), item("b7", 7), item("u3")], true, [importing(9), importing(7)]);
    expect(all(entries).map(entryKey)).toEqual(["import:9,10", "import:7,8", "u3", "u1"]);
  });
  it.each([
    { reverse: false, importing: [], want: ["a", "b7", "c"] },
    { reverse: true, importing: [], want: ["c", "b7", "a"] },
    { reverse: true, importing: [importing(9)], want: ["import:9,10", "c", "b7", "a"] },
    { reverse: false, importing: [importing(7)], want: ["import:7,8", "a", "c"] },
  ])("reverse $reverse, importing $importing.length: $want", ({ reverse, importing, want }) => {
    expect(all(gridEntries([item("a"), item("b7", 7), item("c")], reverse, importing)).map(entryKey)).toEqual(want);
  });
  it.each([
    { entries: 7, columns: 3, want: [["0", "1", "2"], ["3", "4", "5"], ["6"]] },
    {
      entries: 6,
      columns: 3,
      want: [
        ["0", "1", "2"],
        ["3", "4", "5"],
      ],
    },
    { entries: 0, columns: 3, want: [] },
    { entries: 5, columns: 0, want: [] },
  ])("$entries entries in $columns columns", ({ entries, columns, want }) => {
    const made = gridEntries(
      Array.from({ length: entries }, (_, i) => item(String(i))),
      false,
    );
    const rows = Array.from({ length: rowCount(made.length, columns) }, (_, row) =>
      gridRow(made, columns, row).map(entryKey),
    );
    expect(rows).toEqual(want);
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

import { describe, expect, it } from "vitest";

import type { List, SmartList } from "../../bindings";
import {
  criteriaToFilter,
  defaultSmartListCriteria,
  entryPath,
  firstThumbnails,
  listEntries,
  parseListId,
  previewFilter,
  tilePlacement,
} from "./logic";

const list = (id: number, createdAt: string, description: string | null = null): List => ({
  id,
  title: `list ${id}`,
  description,
  createdAt,
  updatedAt: createdAt,
});
const smart = (id: number, createdAt: string): SmartList => ({
  id,
  title: `smart ${id}`,
  description: null,
  criteria: defaultSmartListCriteria(),
  createdAt,
  updatedAt: createdAt,
});
const keys = (entries: { id: number; isSmartList: boolean }[]) =>
  entries.map((e) => `${e.isSmartList ? "s" : "l"}${e.id}`);

describe("the lists screen's cards", () => {
  const lists = [list(2, "2025-03-02T10:00:00+09:00"), list(1, "2025-03-01T10:00:00+09:00")];
  const smarts = [smart(7, "2025-03-01T12:00:00+09:00"), smart(8, "2025-03-03T00:00:00+09:00")];

  it.each([
    { filter: "all" as const, want: ["s8", "l2", "s7", "l1"] },
    { filter: "list" as const, want: ["l2", "l1"] },
    { filter: "smartList" as const, want: ["s8", "s7"] },
  ])("filter $filter: newest first, whatever the kind", ({ filter, want }) => {
    expect(keys(listEntries(lists, smarts, filter))).toEqual(want);
  });

  it("equal times keep lists before smart lists, each in the order received; offsets are compared as instants", () => {
    const same = "2025-01-01T00:00:00+09:00";
    const entries = listEntries(
      [list(3, same), list(4, same)],
      [smart(1, "2024-12-31T15:00:00Z"), smart(2, same)],
      "all",
    );
    expect(keys(entries)).toEqual(["l3", "l4", "s1", "s2"]);
  });

  it("nothing to show gives no entries; a missing description stays null", () => {
    expect(listEntries([], [], "all")).toEqual([]);
    expect(listEntries([], [smart(1, "2025-01-01T00:00:00Z")], "list")).toEqual([]);
    expect(listEntries([list(5, "2025-01-01T00:00:00Z")], [], "all")[0]!.description).toBeNull();
  });

  it("a card leads to its page with the id in decimal", () => {
    expect(entryPath({ id: 12, isSmartList: false })).toBe("/normal-list/12");
    expect(entryPath({ id: 3, isSmartList: true })).toBe("/smart-list/3");
  });
});

describe("route ids", () => {
  it.each([
    ["12", 12],
    ["0", 0],
    ["007", 7],
    ["-1", null],
    ["1a", null],
    ["", null],
    [" 1", null],
    ["1.5", null],
    ["１", null],
    ["99999999999999999999", null],
  ])("%j gives %j", (param, want) => {
    expect(parseListId(param)).toBe(want);
  });
});

describe("criteria as a search", () => {
  it("the stored criteria map field by field, an empty tag list included", () => {
    expect(criteriaToFilter(defaultSmartListCriteria())).toEqual({
      text: null,
      main_category: null,
      sub_category: null,
      tag: [],
      age_restriction: "All",
    });
    expect(
      criteriaToFilter({
        text: "",
        categoryName: "3D",
        subcategoryName: "Avatar",
        ageRestriction: "Safe",
        tags: ["a", "b"],
      }),
    ).toEqual({ text: "", main_category: "3D", sub_category: "Avatar", tag: ["a", "b"], age_restriction: "Safe" });
  });

  it("the preview searches the text as typed and sends no tag condition without tags", () => {
    const criteria = { ...defaultSmartListCriteria(), text: "x" };
    expect(previewFilter(" x ", criteria)).toMatchObject({ text: " x ", tag: null });
    expect(previewFilter("", { ...criteria, tags: ["t"] })).toMatchObject({ text: "", tag: ["t"] });
  });
});

describe("thumbnail stack", () => {
  const round = (p: { x: number; y: number; rotate: number }) =>
    [p.x, p.y, p.rotate].map((n) => Math.round(n * 1000) / 1000);

  it("a single tile stands unmoved in the middle", () => {
    for (const layout of ["horizontal", "square"] as const)
      expect(round(tilePlacement(0, 1, "lg", layout))).toEqual([0, 0, 0]);
  });

  it("two tiles: positions 0 and 4 in the horizontal layout, the 0.6 factor in the square one", () => {
    expect(round(tilePlacement(0, 2, "sm", "horizontal"))).toEqual([-32, -1, -8]);
    expect(round(tilePlacement(1, 2, "sm", "horizontal"))).toEqual([32, -3, 8]);
    expect(round(tilePlacement(0, 2, "sm", "square"))).toEqual([-10.8, -7.2, -7.2]);
    expect(round(tilePlacement(1, 2, "md", "square"))).toEqual([14.4, 9.6, 7.2]);
  });

  it("five tiles spread over positions 0 to 4", () => {
    expect([0, 1, 2, 3, 4].map((i) => round(tilePlacement(i, 5, "md", "horizontal")))).toEqual([
      [-32, -1, -8],
      [-16, -3, -4],
      [0, -5, 0],
      [16, -5, 4],
      [32, -3, 8],
    ]);
    expect(round(tilePlacement(4, 5, "lg", "square"))).toEqual([30, 20, 12]);
    expect(round(tilePlacement(1, 3, "sm", "square"))).toEqual([0, 0, 0]);
  });

  it("tile sizes by layout and size", () => {
    expect((["sm", "md", "lg"] as const).map((s) => tilePlacement(0, 3, s, "horizontal").sizeRem)).toEqual([4, 5, 6]);
    expect((["sm", "md", "lg"] as const).map((s) => tilePlacement(0, 3, s, "square").sizeRem)).toEqual([6, 8, 10]);
  });

  it("the first five items give the pictures, an item without one gives null", () => {
    const url = { type: "url" as const, value: "https://x/1.png" };
    const items = [
      { thumbnail: url },
      { thumbnail: null },
      {},
      { thumbnail: url },
      { thumbnail: url },
      { thumbnail: url },
    ];
    expect(firstThumbnails(items)).toEqual([url, null, null, url, url]);
    expect(firstThumbnails([])).toEqual([]);
  });
});

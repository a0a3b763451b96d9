import { describe, expect, it } from "vitest";

import type { SearchItemsFilter } from "../../bindings";
import { en } from "../../i18n/en";
import { shownImportingItems } from "../../routes/home-logic";
import { defaultFilter } from "../../stores/item-list";
import {
  appliedFilterCount,
  categoriesFrom,
  clearedFilter,
  nextAgeRestriction,
  SORT_CHOICES,
  sortLabel,
  tagListHeight,
  toggledTags,
  visibleTags,
  withCategory,
} from "./filter-logic";

const f = (fields: Partial<SearchItemsFilter>): SearchItemsFilter => ({ ...defaultFilter(), ...fields });

describe("filter popover", () => {
  it("categories keep the answer's order of parents and subs", () => {
    const map = categoriesFrom([
      { parent: "B", sub: { id: 1, name: "b1" } },
      { parent: "A", sub: { id: 2, name: "a1" } },
      { parent: "B", sub: { id: 3, name: "b2" } },
    ]);
    expect([...map]).toEqual([
      ["B", ["b1", "b2"]],
      ["A", ["a1"]],
    ]);
  });

  it.each([
    { filter: f({ text: "only text" }), want: 0 },
    { filter: f({ main_category: "P", sub_category: "S", age_restriction: "AdultOnly", tag: ["a", "b"] }), want: 3 },
    { filter: f({ sub_category: "S" }), want: 1 },
    { filter: f({ age_restriction: "All" }), want: 0 },
    { filter: f({ age_restriction: "Safe" }), want: 1 },
    { filter: f({ tag: [] }), want: 0 },
  ])("badge of $filter is $want", ({ filter, want }) => expect(appliedFilterCount(filter)).toBe(want));

  it("toggling tags appends, removes, and leaves an empty list after the last", () => {
    expect(toggledTags(null, "a")).toEqual(["a"]);
    expect(toggledTags(["a", "b"], "c")).toEqual(["a", "b", "c"]);
    expect(toggledTags(["a", "b"], "a")).toEqual(["b"]);
    expect(toggledTags(["a"], "a")).toEqual([]);
  });

  it("a new parent clears the sub category in the same filter; clearing keeps the search text", () => {
    const current = f({ text: "q", main_category: "P", sub_category: "S", tag: ["t"], age_restriction: "Safe" });
    expect(withCategory(current, "Q", null)).toMatchObject({
      main_category: "Q",
      sub_category: null,
      text: "q",
      tag: ["t"],
    });
    expect(clearedFilter(current)).toEqual(f({ text: "q" }));
  });

  it.each([
    ["All", "Safe", "Safe"],
    ["Safe", "Safe", "All"],
    ["Safe", "AdultOnly", "AdultOnly"],
    ["AdultOnly", "AdultOnly", "All"],
  ] as const)("%s, click %s: %s", (current, clicked, want) => expect(nextAgeRestriction(current, clicked)).toBe(want));

  it("tags filter by locale-lower-cased containment, in the given order; the list is 24 px a row up to 160", () => {
    expect(visibleTags(["Avatar", "衣装", "AVATAR対応", "hair"], "avatar")).toEqual(["Avatar", "AVATAR対応"]);
    expect(visibleTags(["b", "a"], "")).toEqual(["b", "a"]);
    expect([0, 3, 6, 7, 10, 500].map(tagListHeight)).toEqual([24, 72, 144, 160, 160, 160]);
  });
});

describe("sort selector", () => {
  it("lists the eight orders in two columns, row by row; the default reads Date Registered (Newest)", () => {
    expect(SORT_CHOICES.map((choice) => sortLabel(en.sort, choice))).toEqual([
      "Product Name (A-Z)",
      "Product Name (Z-A)",
      "Shop Name (A-Z)",
      "Shop Name (Z-A)",
      "Date Registered (Newest)",
      "Date Registered (Oldest)",
      "Date Published (Newest)",
      "Date Published (Oldest)",
    ]);
    expect(sortLabel(en.sort, { sort: "ImportedAt", reverse: true })).toBe("Date Registered (Newest)");
  });
});

describe("home screen", () => {
  const imp = (zindoItemId: number) => ({ zindoItemId }) as Parameters<typeof shownImportingItems>[0][number];
  it("shows every import before the first filter, then only those whose item passed it", () => {
    const importing = [imp(1), imp(2)];
    expect(shownImportingItems(importing, null)).toBe(importing);
    expect(shownImportingItems(importing, ["b2", "u5"]).map((i) => i.zindoItemId)).toEqual([2]);
    expect(shownImportingItems(importing, [])).toEqual([]);
  });
  it("with nothing being imported, answers the same list each time, so the grid is not drawn again", () => {
    const none: ReturnType<typeof shownImportingItems> = [];
    expect(shownImportingItems(none, ["b2", "u5"])).toBe(none);
  });
});

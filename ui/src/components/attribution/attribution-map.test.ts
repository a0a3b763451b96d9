// The screen's map: one key per package name and distinct licence text, in locale order.
import { describe, expect, it } from "vitest";

import { buildAttributionMap, visibleName } from "./attribution-map";

describe("buildAttributionMap", () => {
  it("shows a name under two texts twice, the second key counted, and under one text once", () => {
    const map = buildAttributionMap([
      { text: "MIT one", usedBy: ["three", "react"] },
      { text: "", usedBy: ["empty"] },
      { text: "MIT two", usedBy: ["three", "Zed"] },
      { text: "MIT one", usedBy: ["react"] },
      { text: "MIT three", usedBy: ["three"] },
      { text: "MIT two", usedBy: ["three", "apple"] },
    ]);
    expect(map).toEqual([
      ["apple", "MIT two"],
      ["react", "MIT one"],
      ["three", "MIT one"],
      ["three_____1", "MIT two"],
      ["three_____2", "MIT three"],
      ["Zed", "MIT two"],
    ]);
    expect(map.map(([key]) => visibleName(key))).toEqual(["apple", "react", "three", "three", "three", "Zed"]);
  });

  it.each([
    ["three_____12", "three"],
    ["three_____", "three"],
    ["@scope/pkg", "@scope/pkg"],
    ["a_b", "a_b"],
  ])("%s shows as %s", (key, name) => {
    expect(visibleName(key)).toBe(name);
  });
});

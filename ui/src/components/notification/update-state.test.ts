import { describe, expect, it } from "vitest";

import { noticeDate, updateView } from "./update-state";

describe("the update dialog's state", () => {
  it.each([
    // Progress 1 alone is not a finished download: the package is verified after it.
    [100, null, { completed: false, failed: false, installEnabled: false, percentage: 100 }],
    [100, "Failed", { completed: false, failed: true, installEnabled: false, percentage: 100 }],
    [0, "Failed", { completed: false, failed: true, installEnabled: false, percentage: 0 }],
    [40, "Cancelled", { completed: false, failed: true, installEnabled: false, percentage: 40 }],
    [40, "Completed", { completed: true, failed: false, installEnabled: true, percentage: 100 }],
    [-3, null, { completed: false, failed: false, installEnabled: false, percentage: 0 }],
  ] as const)("%d %% and task outcome %s", (percentage, outcome, expected) => {
    expect(updateView(percentage, outcome)).toEqual(expected);
  });

  it("writes dates as year/month/day hour:minute", () => {
    expect(noticeDate("not a date")).toBe("");
    expect(noticeDate("2026-03-04T05:06:00")).toBe("2026/03/04 05:06");
  });
});

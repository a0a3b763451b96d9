import { describe, expect, it } from "vitest";

import { formatPlaybackTime, volumeLevel } from "../preview/audio-time";
import { breadcrumbCapacity, classifyExtension, formatFileSize, splitBreadcrumb } from "./entry-kind";
import { visibleRows } from "./entry-window";

describe("classifyExtension", () => {
  it.each([
    ["png", "image"],
    ["psd", "image"],
    ["svg", "image"],
    ["PNG", "unknown"],
    ["m4a", "audio"],
    ["unitypackage", "unitypackage"],
    ["fbx", "fbx"],
    ["FBX", "unknown"],
    ["zip", "zip"],
    ["", "unknown"],
    ["constructor", "unknown"],
    ["toString", "unknown"],
  ])("%s is %s", (extension, kind) => {
    expect(classifyExtension(extension)).toBe(kind);
  });
});

describe("formatFileSize", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.00 KB"],
    [1536, "1.50 KB"],
    [1048575, "1024.00 KB"],
    [1048576, "1.00 MB"],
    [1024 ** 3, "1.00 GB"],
    [5 * 1024 ** 4, "5120.00 GB"],
  ])("%d bytes read %s", (bytes, text) => {
    expect(formatFileSize(bytes)).toBe(text);
  });
});

describe("breadcrumb", () => {
  it.each([
    [940, 5],
    [2000, 5],
    [700, 3],
    [428, 1],
    [427, 0],
    [200, 0],
  ])("a window %d px wide shows %d names", (width, count) => {
    expect(breadcrumbCapacity(width)).toBe(count);
  });

  it("a folder deeper than the capacity collapses its leading names", () => {
    const split = splitBreadcrumb(["a", "b", "c", "d"], breadcrumbCapacity(700));
    expect(split).toEqual({ collapsed: ["a"], shown: ["b", "c", "d"], shownStart: 1 });
    // The first shown name opens the folder two levels deep.
    expect(["a", "b", "c", "d"].slice(0, split.shownStart + 1)).toEqual(["a", "b"]);
    expect(splitBreadcrumb(["a"], 0)).toEqual({ collapsed: ["a"], shown: [], shownStart: 1 });
    expect(splitBreadcrumb([], 5)).toEqual({ collapsed: [], shown: [], shownStart: 0 });
  });
});

describe("audio player texts", () => {
  it.each([
    [0, "0:00"],
    [59.9, "0:59"],
    [61, "1:01"],
    [3599, "59:59"],
    [3600, "1:00:00"],
    [3725, "1:02:05"],
    [-5, "0:00"],
    [Number.NaN, "0:00"],
    [Number.POSITIVE_INFINITY, "0:00"],
  ])("%d s reads %s", (seconds, text) => {
    expect(formatPlaybackTime(seconds)).toBe(text);
  });

  it.each([
    [0.5, true, "muted"],
    [0, false, "muted"],
    [0.6, false, "high"],
    [1, false, "high"],
    [0.2, false, "medium"],
    [0.59, false, "medium"],
    [0.19, false, "low"],
    [0.01, false, "low"],
  ] as const)("volume %d muted %s shows %s", (volume, muted, level) => {
    expect(volumeLevel(volume, muted)).toBe(level);
  });
});

describe("visibleRows", () => {
  it.each([
    { name: "an empty folder mounts nothing", args: [0, 5, 160, 0, 384], want: { first: 0, last: 0, rowCount: 0 } },
    { name: "the top of a long list", args: [1000, 1, 38, 0, 384], want: { first: 0, last: 14, rowCount: 1000 } },
    {
      name: "the middle, overscan on both sides",
      args: [1000, 1, 38, 3800, 384],
      want: { first: 97, last: 114, rowCount: 1000 },
    },
    {
      name: "the end never passes the last row",
      args: [1000, 5, 160, 1e9, 384],
      want: { first: 197 - 3, last: 200, rowCount: 200 },
    },
    { name: "a short folder mounts all its rows", args: [7, 3, 160, 0, 384], want: { first: 0, last: 3, rowCount: 3 } },
    {
      name: "a negative scroll reads as the top",
      args: [100, 4, 160, -50, 384],
      want: { first: 0, last: 6, rowCount: 25 },
    },
    { name: "zero columns count as one", args: [3, 0, 38, 0, 384], want: { first: 0, last: 3, rowCount: 3 } },
  ] as { name: string; args: [number, number, number, number, number]; want: object }[])("$name", ({ args, want }) => {
    expect(visibleRows(...args)).toEqual(want);
  });
});

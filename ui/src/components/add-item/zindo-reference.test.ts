import { describe, expect, it } from "vitest";

import { itemIdFromInput, lookupStatus, parseZindoItemId, typingStatus } from "./zindo-reference";
import { filePickerDrop, shownPathNames } from "./FilePicker";

const DOMAIN = "zindo.net";

describe("parseZindoItemId", () => {
  it.each([
    ["https://shop.zindo.net/items/123", 123],
    ["https://my-shop-2.zindo.net/items/0042", 42],
    ["https://shop.zindo.net/items/123?ref=top&x=#y", 123],
    ["https://zindo.net/ja/items/77", 77],
    ["https://zindo.net/zh-cn/items/77", 77],
    ["https://zindo.net/en/items/77?", 77],
  ])("reads %s", (url, id) => {
    expect(parseZindoItemId(url, DOMAIN)).toBe(id);
  });

  it.each([
    "https://shop.zindo.net/items/123/",
    "https://shop.zindo.net/items/123#top",
    "https://Shop.zindo.net/items/123",
    "http://shop.zindo.net/items/123",
    " https://shop.zindo.net/items/123",
    "https://shop.zindo.net/items/123 ",
    "https://shop.zindo.net/items/",
    "https://zindo.net/j/items/77",
    "https://zindo.net/abcdef/items/77",
    "https://zindo.net/JA/items/77",
    "https://shop.zindoXnet/items/1",
    "https://a.b.zindo.net/items/1",
    "https://shop.zindo.net.evil.example/items/1",
    "https://shop.zindo.net/items/1\n",
  ])("refuses %j", (url) => {
    expect(parseZindoItemId(url, DOMAIN)).toBeNull();
  });
});

describe("typing and lookup", () => {
  it.each([
    ["", "not-a-zindo-url", null],
    ["123", "checking", 123],
    ["123 ", "not-a-zindo-url", null],
    ["-5", "not-a-zindo-url", null],
    ["1.5", "not-a-zindo-url", null],
    ["https://zindo.net/ja/items/9", "checking", 9],
    ["https://zindo.net/ja/items/9/", "not-a-zindo-url", null],
  ] as const)("%j: status %s, id %s", (text, status, id) => {
    expect(typingStatus(text, DOMAIN)).toBe(status);
    expect(itemIdFromInput(text, DOMAIN)).toBe(id);
  });

  const item = { status: "ok" as const, data: { id: 1 } };
  const none = { status: "ok" as const, data: null };
  const failed = { status: "error" as const };
  it.each([
    [failed, none, "error"],
    [failed, item, "error"],
    [item, item, "already-registered"],
    [none, item, "already-registered"],
    [none, none, "not-found"],
    [item, none, "valid"],
    [item, failed, "valid"],
  ] as const)("fetch %j, registered %j: %s", (fetched, registered, status) => {
    expect(lookupStatus(fetched, registered)).toBe(status);
  });
});

describe("file picker", () => {
  it("shows two names and counts the rest", () => {
    expect(shownPathNames(["/a/one.zip", "/b/two/", "/c/three"], "/")).toEqual({ names: ["one.zip", "two"], more: 1 });
    expect(shownPathNames(["/x"], "/")).toEqual({ names: ["x"], more: 0 });
  });

  it("claims only a drop with paths and tracks hovering", () => {
    const hovering: boolean[] = [];
    const picked: string[][] = [];
    const run = (event: Parameters<typeof filePickerDrop>[0]) =>
      filePickerDrop(
        event,
        (h) => hovering.push(h),
        (p) => picked.push(p),
      );
    const position = { x: 1, y: 2 };
    expect(run({ type: "enter", paths: ["/a"], position })).toBe(false);
    expect(run({ type: "over", position })).toBe(false);
    expect(run({ type: "drop", paths: [], position })).toBe(false);
    expect(run({ type: "drop", paths: ["/a", "/b"], position })).toBe(true);
    expect(run({ type: "leave" })).toBe(false);
    expect(hovering).toEqual([true, true, false, false, false]);
    expect(picked).toEqual([["/a", "/b"]]);
  });
});

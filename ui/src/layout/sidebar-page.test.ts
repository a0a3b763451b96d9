import { describe, expect, it } from "vitest";

import { sidebarPage } from "./sidebar-page";

describe("sidebarPage", () => {
  it.each([
    ["/", "top"],
    ["/list", "list"],
    ["/normal-list/12", "list"],
    ["/smart-list/3", "list"],
    ["/notification", "notification"],
    ["/preference", "preference"],
    ["/attribution", "preference"],
    ["/setup", "setup"],
    ["/no-such-screen", null],
    ["/normal-list", null],
    ["/listing", null],
    ["", null],
  ])("%s marks %s", (path, page) => {
    expect(sidebarPage(path)).toBe(page);
  });
});

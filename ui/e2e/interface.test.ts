// The interface against the real program in serve mode: first-run redirect, language and theme
// switching, and every route rendered (screenshots kept in test-results/screenshots).
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { beforeAll, describe, expect, it } from "vitest";

import { SCREENSHOT_DIR } from "./support/harness";
import { sessionPerTest } from "./support/per-test";
import type { Session } from "./support/session";

let session: Session;
let page: Page;
sessionPerTest((fresh) => ({ session, page } = fresh));

beforeAll(() => {
  mkdirSync(SCREENSHOT_DIR, { recursive: true });
});

const sidebar = () => page.getByRole("navigation", { name: "sidebar" });

/** The sidebar column's right edge once its slide has finished (0 or less: slid out). */
async function sidebarRightEdge(): Promise<number> {
  await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== "running"));
  const box = await sidebar().boundingBox();
  return box ? box.x + box.width : 0;
}

/** A profile whose set-up is done: the preference it starts with is stored. */
async function completeSetup() {
  const current = (await session.program.call("get_preference", {})) as { status: string; data: unknown };
  expect(current.status).toBe("ok");
  expect(await session.program.call("set_preference", { preference: current.data })).toEqual({
    status: "ok",
    data: null,
  });
}

async function choose(testId: string, option: string) {
  await page.getByTestId(testId).click();
  await page.getByRole("option", { name: option }).click();
}

describe("the interface in a browser", () => {
  it("a fresh profile lands on /setup with the sidebar slid out", async () => {
    await page.goto(session.url("/"));
    await page.waitForURL((url) => url.pathname === "/setup");
    await expect.poll(() => sidebar().getAttribute("data-hidden")).toBe("true");
    expect(await sidebarRightEdge()).toBeLessThanOrEqual(0);
    await page.screenshot({ path: join(SCREENSHOT_DIR, "first-run-setup.png") });

    // Another screen brings the column back.
    await page.goto(session.url("/list"));
    await expect.poll(() => sidebar().getAttribute("data-hidden")).toBe("false");
    expect(await sidebarRightEdge()).toBeGreaterThan(0);
  });

  it("the language switch changes the texts, and the stored language is used at the next start", async () => {
    await page.goto(session.url("/preference"));
    await expect.poll(() => sidebar().getByRole("link").first().innerText()).toContain("Home");
    await expect.poll(() => page.getByRole("heading", { level: 1 }).innerText()).toBe("Settings");

    const lang = () => page.evaluate(() => document.documentElement.lang);
    expect(await lang()).toBe("en");
    await choose("language-select", "日本語");
    await expect.poll(() => page.getByRole("heading", { level: 1 }).innerText()).toBe("設定");
    expect(await sidebar().innerText()).toContain("ホーム");
    expect(await lang()).toBe("ja");
    // The language names read the same in every language.
    await page.getByTestId("language-select").click();
    expect(await page.getByRole("option").allInnerTexts()).toEqual(["日本語", "English"]);
    await page.keyboard.press("Escape");
    await page.screenshot({ path: join(SCREENSHOT_DIR, "preference-ja.png") });

    await page.reload();
    await expect.poll(() => page.getByRole("heading", { level: 1 }).innerText()).toBe("設定");
    expect(await lang()).toBe("ja");

    await choose("language-select", "English");
    await expect.poll(() => page.getByRole("heading", { level: 1 }).innerText()).toBe("Settings");
    expect(await lang()).toBe("en");
  });

  it("the dark theme applies at once, without colour transitions", async () => {
    await page.goto(session.url("/preference"));
    const background = () => page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    await expect.poll(background).toBe("rgb(255, 255, 255)");

    // While the class changes, transitions are off even where the page has some (the sidebar's slide).
    const slide = () => sidebar().evaluate((nav) => getComputedStyle(nav).transitionDuration);
    await expect.poll(slide).toBe("0.5s");
    await page.evaluate(() => {
      const seen: string[] = [];
      (window as unknown as { durationsAtSwitch: string[] }).durationsAtSwitch = seen;
      new MutationObserver(() =>
        seen.push(getComputedStyle(document.querySelector("nav")!).transitionDuration),
      ).observe(document.documentElement, { attributes: true, attributeFilter: ["class"] });
    });
    await choose("theme-select", "Dark");
    await expect.poll(() => page.evaluate(() => document.documentElement.className)).toContain("dark");
    const durations = await page.evaluate(
      () => (window as unknown as { durationsAtSwitch: string[] }).durationsAtSwitch,
    );
    expect(durations.length).toBeGreaterThan(0);
    expect(new Set(durations)).toEqual(new Set(["0s"]));
    await expect.poll(slide).toBe("0.5s");
    expect(await background()).toBe("rgb(12, 10, 9)");
    expect(await page.evaluate(() => document.documentElement.style.colorScheme)).toBe("dark");
    const primary = await page.evaluate(() =>
      getComputedStyle(document.documentElement).getPropertyValue("--primary").trim(),
    );
    expect(primary).toBe("#bf3f5b");
    await page.screenshot({ path: join(SCREENSHOT_DIR, "preference-dark.png") });

    await choose("theme-select", "Light");
    await expect.poll(background).toBe("rgb(255, 255, 255)");
  });

  it('once set-up is done, "/" shows the home screen', async () => {
    await completeSetup();
    await page.goto(session.url("/"));
    await expect.poll(() => sidebar().locator("[aria-current=page]").innerText()).toContain("Home");
    expect(new URL(page.url()).pathname).toBe("/");
    // The sidebar marks Home before the empty library has been read.
    await expect.poll(() => page.getByText("No items registered!").count()).toBe(1);
  });

  it.each([
    ["/", "index"],
    ["/list", "list"],
    ["/notification", "notification"],
    ["/preference", "preference"],
    ["/setup", "setup"],
    ["/attribution", "attribution"],
    ["/normal-list/1", "normal-list"],
    ["/smart-list/1", "smart-list"],
    ["/no-such-screen", "not-found"],
  ])("%s renders without errors", async (path, name) => {
    if (path === "/") await completeSetup();
    await page.goto(session.url(path));
    await page.waitForLoadState("networkidle");
    expect(await page.locator("#root").evaluate((root) => root.childElementCount)).toBeGreaterThan(0);
    const marked = await sidebar().locator("[aria-current=page]").count();
    expect(marked).toBe(["/setup", "/no-such-screen"].includes(new URL(page.url()).pathname) ? 0 : 1);
    await page.screenshot({ path: join(SCREENSHOT_DIR, `${name}.png`) });
  });
});

// Labels that must read whole at the smallest window the interface is laid out for (1024×700), in
// both languages, measured in the real page against the real program in serve mode: list titles on
// the lists screen, the explorer's preview-pane title, the theme select, an importing card's status
// in a five-column grid, and a path's head and last part drawn without a gap between them.
import type { Locator, Page } from "playwright-core";
import { describe, expect, it } from "vitest";

import { poll } from "./support/poll";
import type { Session } from "./support/session";
import { ITEM_WITH_FILES, LIST_TITLES, showcasePerFile, SMART_LIST_TITLE, type Showcase } from "./support/showcase";
import { storePreference } from "./support/preference";

let session: Session;
let page: Page;
let showcase: Showcase;
showcasePerFile((fresh) => ({ session, page, showcase } = fresh));

/** Why the element's text is not wholly visible, or null: it overflows its own box where that box
 * clips, or it lies outside a clipping ancestor. */
function cutOf(locator: Locator): Promise<string | null> {
  return locator.evaluate((element) => {
    const style = getComputedStyle(element);
    const text = JSON.stringify(element.textContent);
    if (style.overflowX !== "visible" && element.scrollWidth > element.clientWidth + 1)
      return `${text}: ${element.scrollWidth} px wide in ${element.clientWidth} px`;
    if (style.overflowY !== "visible" && element.scrollHeight > element.clientHeight + 1)
      return `${text}: ${element.scrollHeight} px high in ${element.clientHeight} px`;
    const own = element.getBoundingClientRect();
    for (let outer = element.parentElement; outer; outer = outer.parentElement) {
      const clip = getComputedStyle(outer);
      if (clip.overflowX === "visible" && clip.overflowY === "visible") continue;
      const box = outer.getBoundingClientRect();
      if (own.left < box.left - 1 || own.right > box.right + 1 || own.top < box.top - 1 || own.bottom > box.bottom + 1)
        return `${text}: outside its clipping <${outer.tagName.toLowerCase()} class="${outer.className}">`;
    }
    return null;
  });
}

/** The cuts of every element `locator` matches (none: an empty list). */
async function cutsOf(locator: Locator): Promise<string[]> {
  const found: string[] = [];
  for (const one of await locator.all()) {
    const cut = await cutOf(one);
    if (cut !== null) found.push(cut);
  }
  return found;
}

const LANGUAGES = [
  { language: "en-US", system: "Use System Settings", downloading: /^Downloading\.\.\. \(1[5-9]\.\d\d%\)$/ },
  { language: "ja-JP", system: "システム設定に従う", downloading: /^ダウンロード中\.\.\. \(1[5-9]\.\d\d%\)$/ },
];

async function open(language: string, path: string, viewport = { width: 1024, height: 700 }) {
  await page.setViewportSize(viewport);
  await storePreference(session.program, { theme: "system", language });
  await page.goto(session.url(path));
}

describe.each(LANGUAGES)("at 1024×700 in $language", ({ language, system, downloading }) => {
  it("every list title on the lists screen reads whole", async () => {
    await open(language, "/list");
    const titles = page.getByTestId("list-card-title");
    await poll(() => titles.count()).toBe(LIST_TITLES.length + 1);
    expect((await titles.allInnerTexts()).sort()).toEqual([...LIST_TITLES, SMART_LIST_TITLE].sort());
    expect(await cutsOf(titles)).toEqual([]);
    expect(await cutsOf(page.getByTestId("list-card-description"))).toEqual([]);
  });

  it.each([
    { width: 1024, height: 700 },
    { width: 1920, height: 1080 },
  ])("the explorer's preview-pane title reads whole at $width×$height", async (viewport) => {
    await open(language, `/normal-list/${showcase.listId}`, viewport);
    await page
      .getByTestId("item-card")
      .filter({ has: page.locator(`p[title="${ITEM_WITH_FILES}"]`) })
      .click();
    const dialog = page.getByTestId("asset-dialog");
    await poll(() => dialog.getByTestId("file-entries").innerText()).toContain("readme.txt");
    const title = dialog.getByTestId("preview-panel").locator("h3 > span");
    await poll(() => title.innerText()).not.toBe("");
    expect(await cutOf(title)).toBeNull();
  });

  it("the theme select shows its whole value", async () => {
    await open(language, "/preference");
    const value = page.getByTestId("theme-select").locator("span").first();
    await poll(() => value.innerText()).toBe(system);
    expect(await cutOf(value)).toBeNull();
    expect(await cutOf(page.getByTestId("language-select").locator("span").first())).toBeNull();
  });

  it("an importing card's status reads whole in a five-column grid", async () => {
    await open(language, "/");
    const grid = page.getByTestId("item-grid");
    await poll(() => grid.getAttribute("data-columns")).toBe("5");
    const status = page.getByTestId("import-card").getByText(downloading);
    await poll(() => status.count()).toBe(1);
    expect(await cutOf(status)).toBeNull();
  });

  it("a cut path shows its head and last part without a gap that reads as a space", async () => {
    await open(language, "/preference");
    await page.getByTestId("change-data-path").click();
    const path = page.getByRole("dialog").getByTestId("path-text");
    await poll(() => path.getAttribute("title")).toBe(showcase.itemDirectory);
    const [head, last] = await path.locator(":scope > span").all();
    const headBox = (await head!.boundingBox())!;
    const lastBox = (await last!.boundingBox())!;
    // The head is the part that gives way: this path is long enough that it is cut.
    expect(await head!.evaluate((span) => span.scrollWidth > span.clientWidth)).toBe(true);
    expect(await last!.innerText()).toBe("/Quorvel Library");
    expect(await cutOf(last!)).toBeNull();
    expect(Math.abs(lastBox.x - (headBox.x + headBox.width))).toBeLessThan(0.5);
  });
});

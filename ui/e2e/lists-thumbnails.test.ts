// The lists screen's thumbnail stacks with real pictures, and a list page whose id changes while
// it stays on screen: against the real program in serve mode.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";

import { openBrokenAfterFull } from "./support/lists";
import { sessionPerTest } from "./support/per-test";
import type { Session } from "./support/session";
import { poll } from "./support/poll";
import { importPicture, registerUserItems } from "./support/user-items";

let session: Session;
let page: Page;
sessionPerTest((fresh) => ({ session, page } = fresh));

const call = <T = unknown>(command: string, args: Record<string, unknown> = {}) => session.program.ok<T>(command, args);

/** Hand-made items named by `titles`, the first `withPictures` of them with a picture of their own. */
async function registerItems(titles: string[], withPictures = 0): Promise<string[]> {
  const items = [];
  for (const [i, title] of titles.entries()) {
    const color: [number, number, number] = [i * 40, 255 - i * 40, 90];
    const picture = i < withPictures ? await importPicture(session.program, `item-${i}.png`, 32, color) : null;
    items.push({ title, thumbnailFilename: picture });
  }
  return registerUserItems(session.program, items);
}

// The program under test is the sanitizer build: its first answers can take a few seconds.
const itemCards = () => page.getByTestId("item-card");
const path = () => new URL(page.url()).pathname;

/** Counts, from now on, the frames in which `pathname` shows any item (a card, or a grid that
 * holds entries it has not drawn yet). */
async function watchFrames(pathname: string) {
  await page.evaluate((watched) => {
    const w = window as unknown as { leaked: number; frames: number };
    w.leaked = 0;
    w.frames = 0;
    const sample = () => {
      if (location.pathname === watched) {
        w.frames++;
        const grid = document.querySelector<HTMLElement>("[data-testid=item-grid]");
        if (document.querySelector("[data-testid=item-card]") || Number(grid?.dataset.entries ?? 0) > 0) w.leaked++;
      }
      requestAnimationFrame(sample);
    };
    requestAnimationFrame(sample);
  }, pathname);
  return () =>
    page.evaluate(() => {
      const w = window as unknown as { leaked: number; frames: number };
      return { leaked: w.leaked, frames: w.frames };
    });
}

describe("thumbnail stacks on the lists screen", () => {
  it("a card shows the pictures of the list's first five items in answer order; an item without one shows the placeholder", async () => {
    const ids = await registerItems(["A", "B", "C", "D", "E", "F", "G"], 6);
    const listId = await call<number>("create_list", { params: { title: "Seven", description: null } });
    // Added one at a time a second apart: the list answers the latest addition first.
    for (const id of [ids[6]!, ...ids.slice(0, 6)].reverse()) {
      await call("add_items_to_list", { params: { listId, itemIds: [id] } });
      await new Promise((done) => setTimeout(done, 1_050));
    }
    const answered = await call<{ id: string; thumbnail: { value: string } | null }[]>("get_all_list_items", {
      listId,
    });
    expect(answered.map((item) => item.id)).toEqual([ids[6], ...ids.slice(0, 6)]);
    // The stored names are the items' own (the import's temporary names are renamed on registering).
    expect(answered[0]!.thumbnail).toBeNull();
    const stored = answered.slice(1, 5).map((item) => item.thumbnail!.value);

    await page.goto(session.url("/list"));
    const card = page.getByTestId("list-card");
    await poll(() => card.getAttribute("data-loaded")).toBe("true");
    const tiles = card.getByTestId("list-thumbnail");
    const pictures = tiles.locator("img");
    await poll(() => pictures.count()).toBe(4);
    await poll(() =>
      pictures.evaluateAll((imgs) => (imgs as HTMLImageElement[]).every((img) => img.complete && img.naturalWidth > 0)),
    ).toBe(true);
    // The item without a picture leads with the placeholder; then the pictures of A to D, each
    // through the asset route.
    expect(await tiles.count()).toBe(5);
    expect(await tiles.first().getByTestId("no-image").count()).toBe(1);
    const sources = await pictures.evaluateAll((imgs) => (imgs as HTMLImageElement[]).map((img) => img.src));
    sources.forEach((source, i) => {
      expect(source).toContain("/asset/");
      expect(decodeURIComponent(source)).toContain(`/thumbnails/${stored[i]}`);
    });
  });
});

describe("a list page whose id changes while it stays on screen", () => {
  it("a list whose items cannot be read never shows the previous list's items, not even for a frame", async () => {
    const ids = await registerItems(["Kept Item"]);
    // History: Full, the lists screen, Broken. Going two steps at once changes the page's id
    // without leaving the page.
    const { full, broken } = await openBrokenAfterFull(session, page, ids);
    await page.evaluate(() => history.go(-2));
    await page.waitForURL((url) => url.pathname === `/normal-list/${full}`);
    await poll(() => itemCards().count()).toBe(1);
    expect(await page.getByTestId("list-title").inputValue()).toBe("Full");

    const frames = await watchFrames(`/normal-list/${broken}`);
    await page.evaluate(() => history.go(2));
    await page.waitForURL((url) => url.pathname === `/normal-list/${broken}`);
    await poll(() => page.getByTestId("list-title").inputValue()).toBe("Broken");
    await poll(() => page.getByText("No items added").count()).toBe(1);
    expect(await frames()).toMatchObject({ leaked: 0 });
    expect((await frames()).frames).toBeGreaterThan(0);
  });

  it("a smart list that is gone shows an empty title and an empty grid, not the previous smart list's items", async () => {
    await registerItems(["Red Hat", "Red Shoes"]);
    const criteria = { text: "Red", categoryName: null, subcategoryName: null, ageRestriction: "All", tags: [] };
    const reds = await call<number>("create_smart_list", { title: "Reds", description: null, criteria });
    const gone = await call<number>("create_smart_list", {
      title: "Gone",
      description: null,
      criteria: { ...criteria, text: "Nothing" },
    });

    await page.goto(session.url(`/smart-list/${reds}`));
    await poll(() => itemCards().count()).toBe(2);
    await page.getByRole("button", { name: "Back" }).click();
    await page.getByTestId("list-card").filter({ hasText: "Gone" }).click();
    await poll(() => page.getByTestId("list-title").inputValue()).toBe("Gone");
    await call("delete_smart_list_by_id", { smartListId: gone });
    await page.evaluate(() => history.go(-2));
    await page.waitForURL((url) => url.pathname === `/smart-list/${reds}`);
    await poll(() => itemCards().count()).toBe(2);

    const frames = await watchFrames(`/smart-list/${gone}`);
    await page.evaluate(() => history.go(2));
    await page.waitForURL((url) => url.pathname === `/smart-list/${gone}`);
    // get_smart_list_by_id answers null now: nothing is searched, the page stays empty. The
    // title field replaces its skeleton once the page has loaded.
    await poll(() => page.getByTestId("list-title").count()).toBe(1);
    expect(await page.getByTestId("list-title").inputValue()).toBe("");
    expect(await page.getByTestId("item-grid").getAttribute("data-entries")).toBe("0");
    expect(await itemCards().count()).toBe(0);
    expect(await frames()).toMatchObject({ leaked: 0 });
    expect(path()).toBe(`/smart-list/${gone}`);
  });
});

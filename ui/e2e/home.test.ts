// The home screen against the real program in serve mode with a seeded library of 100 items
// (marketplace items from a loopback marketplace, hand-made items with thumbnails; Japanese and
// English names): search, filter, sort, opening an item, and the failure views.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";

import type { Browser } from "./support/browser";
import { SCREENSHOT_DIR } from "./support/harness";
import { Marketplace, marketItems, seedLibrary, type SeededLibrary } from "./support/library";
import { sessionPerFile } from "./support/per-test";
import type { Session } from "./support/session";
import { storePreference } from "./support/preference";
import { settle } from "./support/budget";
import { poll } from "./support/poll";

const MARKET = marketItems(60);
// The program runs with sanitizers on a shared machine: give each awaited change some room.
let browser: Browser;
let market: Marketplace;
let session: Session;
let library: SeededLibrary;
let page: Page;

beforeAll(async () => {
  market = await Marketplace.start(MARKET);
});
afterAll(async () => {
  await market?.stop();
});
sessionPerFile(
  (fresh) => ({ browser, session, page } = fresh),
  () => ({ env: market.env }),
  async (started) => {
    library = await seedLibrary(started.program, MARKET, 40);
    mkdirSync(SCREENSHOT_DIR, { recursive: true });
  },
);

async function openHome(language = "en-US") {
  await storePreference(session.program, { theme: "light", language });
}

const grid = () => page.getByTestId("item-grid");
const entries = async () => Number(await grid().getAttribute("data-entries"));
const cardNames = () =>
  page
    .getByTestId("item-card")
    .locator("p[title]")
    .evaluateAll((ps) => ps.map((p) => p.getAttribute("title")!));

async function goHome(language?: string) {
  await openHome(language);
  await page.goto(session.url("/"));
  await poll(entries).toBe(100);
}

/** The ids the real program answers for a filter and order (what the grid must show). */
async function nativeOrder(filter: Record<string, unknown>, sort: string): Promise<string[]> {
  const answer = await session.program.call("get_filtered_and_sorted_item_ids", {
    filter: { text: null, main_category: null, sub_category: null, tag: null, age_restriction: null, ...filter },
    sort,
    targetItems: null,
  });
  if (answer.status !== "ok") throw new Error(JSON.stringify(answer.error));
  return answer.data as string[];
}

describe("home screen with 100 items", () => {
  it("shows the newest first, renders only the rows in view, and loads thumbnails through the asset protocol", async () => {
    await goHome();
    await poll(async () => (await cardNames()).length).toBeGreaterThan(5);
    const names = await cardNames();
    const newest = (await nativeOrder({}, "ImportedAt")).reverse();
    expect(names.length).toBeGreaterThan(5);
    // Only rows in view plus overscan are mounted, not all 100 cards.
    expect(names.length).toBeLessThan(100);
    expect(names.slice(0, 5)).toEqual(newest.slice(0, 5).map((id) => library.names.get(id)));
    // The newest are hand-made items with pictures (the import stores them at its own size): the
    // asset protocol answers them.
    const picture = page.getByTestId("item-card").first().locator("img");
    await poll(() => picture.getAttribute("src")).toMatch(/^(http:\/\/127\.0\.0\.1:\d+)?\/asset\//);
    await poll(() => picture.evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth)).toBeGreaterThan(0);
    expect(await picture.getAttribute("src")).not.toContain("no-image");
    expect(await page.getByRole("button", { name: "Date Registered (Newest)" }).count()).toBe(1);
    await page.screenshot({ path: join(SCREENSHOT_DIR, "home-100-items.png") });

    // Scrolling to the end mounts the last rows and unmounts the first.
    await page
      .locator("[data-virtual-scroll]")
      .first()
      .evaluate((box) => (box.scrollTop = box.scrollHeight));
    await poll(async () => (await cardNames()).includes(library.names.get(newest.at(-1)!)!)).toBe(true);
    expect(await cardNames()).not.toContain(library.names.get(newest[0]!));
  });

  it("draws the grid with its first cards at once, never as an empty grid first", async () => {
    // From the page's first change: whether the grid was ever on the page without a card.
    await page.addInitScript(() => {
      const seen = { emptyGrid: false, cards: false };
      (window as unknown as { __gridSeen: typeof seen }).__gridSeen = seen;
      const observer = new MutationObserver(() => {
        const grid = document.querySelector("[data-testid=item-grid]");
        if (!grid) return;
        if (grid.querySelector("[data-testid=item-card]")) {
          seen.cards = true;
          observer.disconnect();
        } else seen.emptyGrid = true;
      });
      observer.observe(document, { childList: true, subtree: true });
    });
    await goHome();
    await poll(async () => (await cardNames()).length).toBeGreaterThan(5);
    expect(await page.evaluate(() => (window as unknown as { __gridSeen: unknown }).__gridSeen)).toEqual({
      emptyGrid: false,
      cards: true,
    });
  });

  it("searches on every keystroke in either language, marks a search that does not parse, and clears", async () => {
    await goHome();
    const search = page.getByTestId("home-search");
    await search.fill("ドレス");
    const dresses = MARKET.filter((item) => item.name.includes("ドレス")).length;
    await poll(entries).toBe(dresses);
    expect((await cardNames()).every((name) => name.includes("ドレス"))).toBe(true);

    await search.fill("Handmade");
    await poll(entries).toBe(20);

    // An unbalanced parenthesis: the box is marked, the grid keeps the last valid result.
    await search.fill("(Handmade");
    await poll(() => page.getByTestId("search-invalid").count()).toBe(1);
    expect(await search.getAttribute("aria-invalid")).toBe("true");
    expect(await entries()).toBe(20);
    await page.getByTestId("search-invalid").hover();
    await poll(() => page.getByRole("tooltip").first().innerText()).toBe("Invalid search syntax");
    await page.screenshot({ path: join(SCREENSHOT_DIR, "home-invalid-search.png") });

    await search.fill("no such thing at all");
    await poll(() => page.getByText("No items found matching the filters").count()).toBe(1);
    await page.getByRole("button", { name: "Clear filters" }).click();
    await poll(entries).toBe(100);
    expect(await search.inputValue()).toBe("");

    // Blanks only: no text condition.
    await search.fill("   ");
    await poll(entries).toBe(100);
  });

  it("a blank typed, or left by a deletion, stays in the box while the grid follows the trimmed text", async () => {
    await goHome();
    const search = page.getByTestId("home-search");
    await search.click();
    await page.keyboard.type("Charm 1");
    await poll(entries).toBe((await nativeOrder({ text: "Charm 1" }, "ImportedAt")).length);
    await page.keyboard.press("Backspace");
    await poll(entries).toBe((await nativeOrder({ text: "Charm" }, "ImportedAt")).length);
    await settle(200);
    expect(await search.inputValue()).toBe("Charm ");
    await page.keyboard.type("2");
    await poll(entries).toBe((await nativeOrder({ text: "Charm 2" }, "ImportedAt")).length);
    expect(await search.inputValue()).toBe("Charm 2");
  });

  it("typing through an input method filters once, when the composition ends", async () => {
    await goHome();
    const sent: (string | null)[] = [];
    page.on("request", (request) => {
      if (request.url().includes("/ipc/get_filtered_and_sorted_item_ids")) {
        sent.push((request.postDataJSON() as { filter: { text: string | null } }).filter.text);
      }
    });
    await page.getByTestId("home-search").click();
    const cdp = await browser.context.newCDPSession(page);
    await cdp.send("Input.imeSetComposition", { text: "ど", selectionStart: 1, selectionEnd: 1 });
    await cdp.send("Input.imeSetComposition", { text: "どれす", selectionStart: 3, selectionEnd: 3 });
    await settle(300);
    expect(sent).toEqual([]);
    await cdp.send("Input.insertText", { text: "ドレス" });
    await poll(entries).toBe(MARKET.filter((item) => item.name.includes("ドレス")).length);
    expect(sent).toEqual(["ドレス"]);
  });

  it("a slow answer to an earlier keystroke does not replace the later one", async () => {
    await goHome();
    let release: () => void = () => {};
    const held = new Promise<void>((done) => (release = done));
    await page.route("**/ipc/get_filtered_and_sorted_item_ids", async (route) => {
      const body = route.request().postDataJSON() as { filter: { text: string | null } };
      const answer = await route.fetch();
      if (body.filter.text === "Charm") await held;
      await route.fulfill({ response: answer });
    });
    const search = page.getByTestId("home-search");
    await search.fill("Charm");
    await search.fill("Charm 1");
    // "Charm 1" matches 1, 10..19 of the odd-numbered hand-made items.
    const wanted = (await nativeOrder({ text: "Charm 1" }, "ImportedAt")).length;
    await poll(entries).toBe(wanted);
    release();
    await settle(300);
    expect(await entries()).toBe(wanted);
    expect(await search.inputValue()).toBe("Charm 1");
  });

  it("filters by category, age restriction and tags with the badge counting them; Clear filters keeps the text", async () => {
    await goHome();
    await page.getByTestId("home-search").fill("No.");
    await poll(entries).toBe(60);
    await page.getByTestId("filter-button").click();
    const popover = page.getByTestId("filter-popover");
    await poll(() => popover.innerText()).toContain("0 filters applied");
    expect(await popover.getByRole("button", { name: "Clear filters" }).isDisabled()).toBe(true);

    await page.getByTestId("category-parent").click();
    await page.getByRole("option", { name: "3Dモデル" }).click();
    await poll(entries).toBe(MARKET.filter((i) => i.parent === "3Dモデル").length);
    await poll(() => page.getByTestId("filter-badge").innerText()).toBe("1");
    await page.getByTestId("category-sub").click();
    await page.getByRole("option", { name: "衣装" }).click();
    await poll(entries).toBe(MARKET.filter((i) => i.sub === "衣装").length);

    await popover.getByRole("button", { name: "R-18 Only" }).click();
    await poll(() => page.getByTestId("filter-badge").innerText()).toBe("2");
    const adultDresses = MARKET.filter((i) => i.sub === "衣装" && i.adult).length;
    await poll(entries).toBe(adultDresses);

    await popover.getByRole("button", { name: "R-18 Only" }).click();
    // The tags come most used first: avatar (all 60), dress, オリジナル.
    const tags = await page
      .getByTestId("tag-list")
      .getByRole("checkbox")
      .evaluateAll((boxes) => boxes.map((b) => b.getAttribute("aria-label")));
    expect(tags).toEqual(["avatar", "dress", "オリジナル"]);
    await page.getByTestId("tag-list").getByRole("checkbox", { name: "オリジナル" }).click();
    await poll(() => page.getByTestId("filter-badge").innerText()).toBe("2");
    await poll(entries).toBe(MARKET.filter((i) => i.sub === "衣装" && i.tags.includes("オリジナル")).length);
    await poll(() => popover.innerText()).toContain("1 selected");
    await page.screenshot({ path: join(SCREENSHOT_DIR, "home-filter.png") });

    await popover.getByRole("button", { name: "Clear filters" }).click();
    await poll(entries).toBe(60);
    expect(await page.getByTestId("filter-badge").count()).toBe(0);
    expect(await page.getByTestId("home-search").inputValue()).toBe("No.");

    // A tag hides every hand-made item.
    await page.getByTestId("home-search").fill("");
    await poll(entries).toBe(100);
    await page.getByTestId("filter-button").click();
    await page.getByTestId("tag-list").getByRole("checkbox", { name: "avatar" }).click();
    await poll(entries).toBe(60);
  });

  it("sorts by the eight orders; flipping the direction only reverses", async () => {
    await goHome();
    await page.getByTestId("sort-button").click();
    const popover = page.getByTestId("sort-popover");
    expect(await popover.getByRole("button").allInnerTexts()).toEqual([
      "Product Name (A-Z)",
      "Product Name (Z-A)",
      "Shop Name (A-Z)",
      "Shop Name (Z-A)",
      "Date Registered (Newest)",
      "Date Registered (Oldest)",
      "Date Published (Newest)",
      "Date Published (Oldest)",
    ]);
    const byName = await nativeOrder({}, "ItemName");
    await popover.getByRole("button", { name: "Product Name (A-Z)" }).click();
    await expect
      .poll(async () => (await cardNames()).slice(0, 4))
      .toEqual(byName.slice(0, 4).map((id) => library.names.get(id)));
    expect(await page.getByTestId("sort-button").innerText()).toContain("Product Name (A-Z)");

    const calls: string[] = [];
    page.on("request", (request) => {
      if (request.url().includes("/ipc/get_filtered_and_sorted_item_ids")) calls.push(request.url());
    });
    await popover.getByRole("button", { name: "Product Name (Z-A)" }).click();
    await poll(async () => (await cardNames())[0]).toBe(library.names.get(byName.at(-1)!));
    expect(calls).toEqual([]);
    // The popover stays open after a choice and closes with Escape.
    expect(await popover.isVisible()).toBe(true);
    await page.keyboard.press("Escape");
    await poll(() => popover.count()).toBe(0);
  });

  it("a click on a card opens the item dialog for that item", async () => {
    await goHome();
    const first = page.getByTestId("item-card").first();
    const name = await first.locator("p[title]").getAttribute("title");
    const id = [...library.names].find(([, n]) => n === name)![0];
    const asked = page.waitForRequest((request) => request.url().includes("/ipc/get_item_by_id"));
    await first.click();
    expect((await asked).postDataJSON()).toEqual({ itemId: id });
    await page.screenshot({ path: join(SCREENSHOT_DIR, "home-open-item.png") });
  });

  it("every text in Japanese", async () => {
    await goHome("ja-JP");
    await poll(() => page.getByTestId("filter-button").innerText()).toBe("フィルター");
    expect(await page.getByTestId("sort-button").innerText()).toContain("登録日 (新しい順)");
    expect(await page.getByTestId("home-search").getAttribute("placeholder")).toBe("検索");
    await page.getByTestId("filter-button").click();
    await poll(() => page.getByTestId("filter-popover").innerText()).toContain("0件のフィルターを適用中");
    await page.screenshot({ path: join(SCREENSHOT_DIR, "home-ja.png") });
  });
});

describe("failures inside the layout", () => {
  it("a read that fails outright shows a message with a retry, and the retry brings the grid", async () => {
    await openHome();
    await page.route("**/ipc/get_all_items", (route) => route.abort("connectionreset"));
    await page.goto(session.url("/"));
    const failed = page.getByTestId("load-failed");
    await poll(() => failed.count()).toBe(1);
    expect(await failed.innerText()).toContain("Could not reach Quorvel");
    // The sidebar is still there: the message sits inside the layout.
    expect(await page.getByRole("navigation", { name: "sidebar" }).isVisible()).toBe(true);
    await page.screenshot({ path: join(SCREENSHOT_DIR, "home-connection-failed.png") });
    await page.unroute("**/ipc/get_all_items");
    await failed.getByRole("button", { name: "Retry" }).click();
    await poll(entries).toBe(100);
  });

  // The home screen is part of the main module; the other screens each have a module of their own.
  it("a screen whose module does not load shows a message with a retry, not a bare error", async () => {
    await openHome();
    let blocked = true;
    await page.route(/\/assets\/notification-[^/]*\.js$/, (route) =>
      blocked ? route.abort("connectionreset") : route.continue(),
    );
    await page.goto(session.url("/notification"));
    const failed = page.getByTestId("load-failed");
    await poll(() => failed.count()).toBe(1);
    expect(await failed.innerText()).toContain("This screen could not be loaded");
    expect(await page.getByText("Something went wrong!").count()).toBe(0);
    expect(await page.getByRole("navigation", { name: "sidebar" }).isVisible()).toBe(true);
    await page.screenshot({ path: join(SCREENSHOT_DIR, "screen-module-failed.png") });
    blocked = false;
    await failed.getByRole("button", { name: "Retry" }).click();
    await poll(() => page.getByTestId("mark-all-read").count()).toBe(1);
    expect(await failed.count()).toBe(0);
  });
});

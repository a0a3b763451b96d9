// The home screen over a library of 10,000 items in headless Chromium against serve mode: time
// from navigation to the first cards, time from a keystroke in the search box to the grid
// showing its result, and the number of cards mounted while scrolling through the whole list.
// Run with `npm run bench` (pinned to two cores); QUORVEL_BINARY picks the program.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, it } from "vitest";

import { launchBrowser, type Browser } from "../e2e/support/browser";
import { DIST_DIR } from "../e2e/support/harness";
import { startSession, type Session } from "../e2e/support/session";
import { storePreference } from "../e2e/support/preference";
import { median, seedPicturedItems } from "./common";

const ITEMS = Number(process.env.BENCH_ITEMS ?? 10_000);
const RUNS = 9;
let browser: Browser;
let session: Session;

const summary = (values: number[]) =>
  `median ${median(values).toFixed(0)} ms, min ${Math.min(...values).toFixed(0)} ms, max ${Math.max(...values).toFixed(0)} ms over ${values.length}`;

const call = (command: string, args: Record<string, unknown>) => session.program.ok(command, args);

beforeAll(async () => {
  browser = await launchBrowser();
  session = await startSession(DIST_DIR);
  const started = performance.now();
  await seedPicturedItems(session.program, ITEMS, 32);
  console.info(`seeded ${ITEMS} items in ${((performance.now() - started) / 1000).toFixed(1)} s`);
  // The native side's share of the first cards: the two reads the home list makes.
  const reads: Record<string, number[]> = { get_all_items: [], get_filtered_and_sorted_item_ids: [] };
  const filter = { text: null, main_category: null, sub_category: null, tag: null, age_restriction: null };
  for (let run = 0; run < 5; run++) {
    let at = performance.now();
    await call("get_all_items", {});
    reads.get_all_items!.push(performance.now() - at);
    at = performance.now();
    await call("get_filtered_and_sorted_item_ids", { filter, sort: "ImportedAt", targetItems: null });
    reads.get_filtered_and_sorted_item_ids!.push(performance.now() - at);
  }
  for (const [name, times] of Object.entries(reads))
    console.info(`${name} over ${ITEMS} items from Node: ${summary(times)}`);
}, 1_200_000);
afterAll(async () => {
  await browser?.close();
  await session?.stop();
});

async function newPage(): Promise<Page> {
  const page = await browser.context.newPage();
  await storePreference(session.program, { theme: "light", language: "en-US" });
  return page;
}

/** Resolves in the page with the time (performance.now) the first item card was added. */
const FIRST_CARD = () =>
  new Promise<number>((done) => {
    const seen = () => document.querySelector("[data-testid=item-card]");
    if (seen()) return done(performance.now());
    new MutationObserver((_, observer) => {
      if (seen()) {
        observer.disconnect();
        done(performance.now());
      }
    }).observe(document.body, { childList: true, subtree: true });
  });

it("first cards after navigation", async () => {
  const load: number[] = [];
  const inApp: number[] = [];
  for (let run = 0; run <= RUNS; run++) {
    const page = await newPage();
    // A fresh page load of "/": from the start of navigation (time origin 0).
    await page.goto(session.url("/"));
    const loaded = await page.evaluate(FIRST_CARD);
    // Navigation inside the program: from the click on the sidebar's Home button.
    await page.getByRole("navigation", { name: "sidebar" }).getByRole("link", { name: "Lists" }).click();
    await page.waitForFunction(() => !document.querySelector("[data-testid=item-card]"));
    const measured = page.evaluate(FIRST_CARD);
    const clicked = await page.evaluate(() => {
      const at = performance.now();
      (document.querySelector("nav[aria-label=sidebar] a[href='/']") as HTMLElement).click();
      return at;
    });
    const shown = await measured;
    await page.close();
    if (run === 0) continue; // warm-up
    load.push(loaded);
    inApp.push(shown - clicked);
  }
  console.info(`first cards of / (page load, from navigation start): ${summary(load)}; goal < 1000 ms`);
  console.info(`first cards of / (sidebar click from /list): ${summary(inApp)}; goal < 1000 ms`);
});

it("keystroke to grid", async () => {
  const page = await newPage();
  await page.goto(session.url("/"));
  await page.waitForSelector("[data-testid=item-card]");
  const search = page.getByTestId("home-search");
  await search.click();
  const times: number[] = [];
  // Each keystroke narrows or widens the search; the time runs from the key's input event to
  // the paint after the item area holds the result for the new text. A key that leaves the
  // trimmed text as it was (a trailing blank) is typed but not timed.
  const steps = ["C", "h", "a", "r", "m", " ", "1", "2", "Backspace", "Backspace", "Backspace", "Backspace"];
  for (let round = 0; round < 2; round++) {
    let text = "";
    for (const key of steps) {
      const before = text.trim();
      text = key === "Backspace" ? text.slice(0, -1) : text + key;
      const after = text.trim();
      if (after === before) {
        await page.keyboard.press(key);
        await page.waitForTimeout(300);
        continue;
      }
      // The listener is in place before the key goes out (the two travel separately).
      await page.evaluate((wanted) => {
        const w = window as unknown as { keystroke?: Promise<number> };
        w.keystroke = new Promise<number>((resolve) => {
          let typed = 0;
          document
            .querySelector("[data-testid=home-search]")!
            .addEventListener("input", () => (typed = performance.now()), {
              once: true,
            });
          const observer = new MutationObserver(() => {
            if (typed && document.querySelector("[data-testid=item-area]")?.getAttribute("data-search") === wanted) {
              observer.disconnect();
              requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - typed)));
            }
          });
          observer.observe(document.body, { attributes: true, subtree: true, attributeFilter: ["data-search"] });
        });
      }, after);
      await page.keyboard.press(key);
      times.push(await page.evaluate(() => (window as unknown as { keystroke: Promise<number> }).keystroke));
    }
    await search.fill("");
    await page.waitForFunction(
      () => document.querySelector("[data-testid=item-area]")?.getAttribute("data-search") === "",
    );
  }
  await page.close();
  console.info(`keystroke to grid update with ${ITEMS} items: ${summary(times)}; goal < 150 ms`);
});

it("mounted cards while scrolling", async () => {
  const page = await newPage();
  await page.goto(session.url("/"));
  await page.waitForSelector("[data-testid=item-card]");
  const counts = await page.evaluate(async () => {
    const box = document.querySelector("[data-virtual-scroll]") as HTMLElement;
    const seen: number[] = [];
    const frame = () => new Promise((done) => requestAnimationFrame(done));
    for (let step = 0; step <= 40; step++) {
      box.scrollTop = ((box.scrollHeight - box.clientHeight) * step) / 40;
      await frame();
      await frame();
      seen.push(document.querySelectorAll("[data-testid=item-card]").length);
    }
    const grid = document.querySelector("[data-testid=item-grid]")!;
    return { seen, columns: Number(grid.getAttribute("data-columns")), height: box.clientHeight };
  });
  await page.close();
  console.info(
    `mounted cards while scrolling ${ITEMS} items (${counts.columns} columns, ${counts.height} px high): min ${Math.min(...counts.seen)}, max ${Math.max(...counts.seen)} of ${ITEMS}`,
  );
});

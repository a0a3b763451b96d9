// The lists screen with 200 lists of 50 items each, in headless Chromium against serve mode:
// the time from navigation start until the kind chips and every card's thumbnail stack are
// shown (the stacks are read as cards come into view), in a window of the usual size and in one
// tall enough to hold all 200 cards at once. Every item has its own picture, and a stack counts
// as shown only when each of its tiles has decoded that picture (not the placeholder). Run with `npm run bench`; QUORVEL_BINARY picks the
// program (a Release build for figures worth reporting). The part after get_all_lists answered
// is printed too: it is the screen's own work, apart from loading the page.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

import { afterAll, beforeAll, it } from "vitest";

import { launchBrowser, type Browser } from "../e2e/support/browser";
import { png } from "../e2e/support/files";
import { DIST_DIR } from "../e2e/support/harness";
import { startSession, type Session } from "../e2e/support/session";
import { median } from "./common";

const LISTS = 200;
const ITEMS_PER_LIST = 50;
const LIBRARY = 500;
const RUNS = 5;
let browser: Browser;
let session: Session;

const call = <T = unknown>(command: string, args: Record<string, unknown> = {}) => session.program.ok<T>(command, args);

beforeAll(async () => {
  browser = await launchBrowser();
  session = await startSession(DIST_DIR);
  const pictures = join(session.program.home, "pictures");
  mkdirSync(pictures, { recursive: true });
  const ids: string[] = [];
  for (let i = 0; i < LIBRARY; i++) {
    const path = join(pictures, `item-${i}.png`);
    writeFileSync(path, png(128, 128, [(i * 37) % 256, (i * 91) % 256, (i * 53) % 256]));
    const thumbnailFilename = await call<string>("import_thumbnail", { path });
    ids.push(
      await call<string>("register_user_item", {
        req: {
          title: `Item ${i}`,
          shopName: `Shop ${i % 37}`,
          thumbnailFilename,
          parentCategory: null,
          subCategory: null,
          ageRestriction: "All",
          description: null,
        },
      }),
    );
  }
  for (let l = 0; l < LISTS; l++) {
    const listId = await call<number>("create_list", {
      params: { title: `List ${l}`, description: l % 2 ? `about ${l}` : null },
    });
    const itemIds = Array.from({ length: ITEMS_PER_LIST }, (_, k) => ids[(l * 7 + k) % LIBRARY]!);
    await call("add_items_to_list", { params: { listId, itemIds } });
  }
}, 600_000);
afterAll(async () => {
  await browser?.close();
  await session?.stop();
});

/** Milliseconds from navigation start until the chips and the stacks of every card in view are shown. */
async function measure(height: number): Promise<{ ms: number; afterLists: number; loaded: number }> {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 1024, height });
  await page.goto(session.url("/list"));
  const handle = await page.waitForFunction(
    (total) => {
      const chips = document.querySelectorAll("[data-testid^=list-filter-]").length;
      const cards = Array.from(document.querySelectorAll<HTMLElement>("[data-testid=list-card]"));
      if (chips !== 3 || cards.length !== total) return false;
      const inView = cards.filter((card) => {
        const box = card.getBoundingClientRect();
        return box.bottom > 0 && box.top < window.innerHeight;
      });
      const ready = inView.every((card) => {
        const tiles = Array.from(card.querySelectorAll("img"));
        return (
          card.dataset.loaded === "true" &&
          tiles.length === 5 &&
          tiles.every((img) => img.complete && img.naturalWidth > 0 && !img.src.endsWith("/no-image.png"))
        );
      });
      if (!ready || inView.length === 0) return false;
      const lists = (performance.getEntriesByType("resource") as PerformanceResourceTiming[]).find((e) =>
        e.name.includes("/ipc/get_all_lists"),
      );
      return {
        ms: performance.now(),
        afterLists: performance.now() - (lists?.responseEnd ?? 0),
        loaded: inView.length,
      };
    },
    LISTS,
    { polling: "raf", timeout: 60_000 },
  );
  const result = (await handle.jsonValue()) as { ms: number; afterLists: number; loaded: number };
  await page.close();
  return result;
}

it.each([
  ["a 1024 x 700 window", 700],
  ["a window tall enough for all 200 cards", 16_000],
])(`lists screen, ${LISTS} lists of ${ITEMS_PER_LIST} items: %s`, async (name, height) => {
  await measure(height); // warm-up
  const times: number[] = [];
  const after: number[] = [];
  let cards = 0;
  for (let run = 0; run < RUNS; run++) {
    const { ms, afterLists, loaded } = await measure(height);
    times.push(ms);
    after.push(afterLists);
    cards = loaded;
  }
  console.info(
    `lists screen (${name}): chips and ${cards} cards' thumbnail stacks shown after median ${median(times).toFixed(0)} ms, min ${Math.min(...times).toFixed(0)} ms, max ${Math.max(...times).toFixed(0)} ms over ${RUNS} loads (median ${median(after).toFixed(0)} ms of it after the lists arrived); goal < 1000 ms`,
  );
});

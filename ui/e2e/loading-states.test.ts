// The screens that read a list of items (home, a list page, a smart-list page) against the real
// program in serve mode, with the read held back: from the first DOM change of the page until the
// answer is in, the screen shows its loading skeletons and never its empty view; once the read
// answers an empty list, the empty view shows.
import type { Page, Route } from "playwright-core";
import { describe, expect, it } from "vitest";

import { sessionPerTest } from "./support/per-test";
import type { Session } from "./support/session";
import { storePreference } from "./support/preference";

let session: Session;
let page: Page;
sessionPerTest((fresh) => ({ session, page } = fresh));

// The program under test is the sanitizer build: its first answers can take a few seconds.
const poll = <T>(read: () => T | Promise<T>) => expect.poll(read, { timeout: 15_000 });

const call = <T = unknown>(command: string, args: Record<string, unknown> = {}) => session.program.ok<T>(command, args);

/** Holds every call of `command` until the test releases them; answers how many arrived. */
async function hold(command: string) {
  let release: () => void = () => {};
  const released = new Promise<void>((done) => (release = done));
  let arrived = 0;
  await page.route(`**/ipc/${command}`, async (route: Route) => {
    arrived++;
    const answer = await route.fetch();
    await released;
    await route.fulfill({ response: answer });
  });
  return { release, arrived: () => arrived };
}

type Watch = { empty: boolean; loading: boolean };
declare global {
  interface Window {
    __watch?: Watch;
  }
}

/** From before the page's first script, notes on every DOM change whether the empty view (`empty`,
 * a CSS selector or a text) or the loading skeletons were ever on the page. */
async function watchFromFirstChange(empty: { text?: string; selector?: string }) {
  await page.addInitScript((wanted) => {
    const watch: Watch = { empty: false, loading: false };
    window.__watch = watch;
    const look = () => {
      const body = document.body;
      if (!body) return;
      if (wanted.text !== undefined && (body.textContent ?? "").includes(wanted.text)) watch.empty = true;
      if (wanted.selector !== undefined && document.querySelector(wanted.selector)) watch.empty = true;
      if (document.querySelector("[data-testid=item-grid-loading]")) watch.loading = true;
    };
    new MutationObserver(look).observe(document, { childList: true, subtree: true, characterData: true });
  }, empty);
}

const watched = () => page.evaluate(() => window.__watch!);

const cases = [
  {
    screen: "home",
    command: "get_all_items",
    empty: { text: "No items registered!" },
    open: async () => "/",
  },
  {
    screen: "a list page",
    command: "get_all_list_items",
    empty: { text: "No items added" },
    open: async () =>
      `/normal-list/${await call<number>("create_list", { params: { title: "Empty", description: null } })}`,
  },
  {
    screen: "a smart-list page",
    command: "search_items",
    // A smart list that matches nothing shows an empty grid.
    empty: { selector: "[data-testid=item-grid]" },
    open: async () => {
      const criteria = { text: "nothing", categoryName: null, subcategoryName: null, ageRestriction: "All", tags: [] };
      const id = await call<number>("create_smart_list", { title: "Nothing", description: null, criteria });
      return `/smart-list/${id}`;
    },
  },
];

describe("loading states", () => {
  it.each(cases)(
    "$screen shows skeletons while its read is held, and its empty view only after an empty answer",
    async ({ command, empty, open }) => {
      await storePreference(session.program, { theme: "light", language: "en-US" });
      const target = await open();
      const held = await hold(command);
      await watchFromFirstChange(empty);
      await page.goto(session.url(target));
      await poll(held.arrived).toBeGreaterThan(0);
      await poll(() => page.getByTestId("item-grid-loading").count()).toBe(1);
      // Time for a screen that does not wait for its answer to draw its empty view.
      await page.waitForTimeout(500);
      expect(await watched()).toEqual({ empty: false, loading: true });

      held.release();
      await poll(() => page.getByTestId("item-grid-loading").count()).toBe(0);
      expect((await watched()).empty).toBe(true);
      if (empty.text !== undefined) expect(await page.getByText(empty.text).count()).toBe(1);
    },
  );
});

describe("the home screen's first reads", () => {
  it("go out with the page's main module, not once the router has rendered", async () => {
    await storePreference(session.program, { theme: "light", language: "en-US" });
    const asked: string[] = [];
    page.on("request", (request) => {
      const command = /\/ipc\/([a-z_]+)/.exec(request.url())?.[1];
      if (command) asked.push(command);
    });
    // Content in the root element keeps the interface from rendering at all (the main module
    // leaves a root that holds something alone), so only what the module itself asks goes out.
    await page.addInitScript(() => {
      new MutationObserver((_, observer) => {
        const root = document.getElementById("root");
        if (!root) return;
        root.append(document.createComment("kept"));
        observer.disconnect();
      }).observe(document, { childList: true, subtree: true });
    });
    await page.goto(session.url("/"));
    await poll(() => ["get_all_items", "requires_initial_setup"].filter((c) => asked.includes(c))).toEqual([
      "get_all_items",
      "requires_initial_setup",
    ]);
  });

  it("are the ones the router's first entry to the home screen uses, not asked twice", async () => {
    await storePreference(session.program, { theme: "light", language: "en-US" });
    const asked: string[] = [];
    page.on("request", (request) => {
      const command = /\/ipc\/([a-z_]+)/.exec(request.url())?.[1];
      if (command) asked.push(command);
    });
    await page.goto(session.url("/"));
    await poll(() => page.getByText("No items registered!").count()).toBe(1);
    for (const command of ["get_all_items", "requires_initial_setup"])
      expect(
        asked.filter((c) => c === command),
        command,
      ).toEqual([command]);
  });
});

// Every screen and main dialog at 1024×700 in both languages and both themes, against the real
// program in serve mode with a seeded library: each is photographed into the build folder
// (<build>/screenshots/<language>-<theme>-<screen>.png) once its reads have answered, and none may
// show a text cut short (an ellipsis or a clamp that hides part of it) unless the whole text is
// in the title the pointer shows.
import { mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import type { Page } from "playwright-core";
import { beforeAll, describe, expect, it } from "vitest";

import { launchBrowser } from "./support/browser";
import { DIST_DIR } from "./support/harness";
import { poll } from "./support/poll";
import { programPath } from "./support/program";
import { startSession, type Session } from "./support/session";
import { ITEM_WITH_FILES, LIST_TITLES, showcasePerFile, type Showcase } from "./support/showcase";
import { storePreference } from "./support/preference";

const SHOTS = join(dirname(programPath()), "screenshots");

let session: Session;
let page: Page;
let showcase: Showcase;
showcasePerFile((fresh) => ({ session, page, showcase } = fresh));
beforeAll(() => {
  mkdirSync(SHOTS, { recursive: true });
});

/** The texts on the page that are cut short, with where they are; a text whose whole is in the
 * title of it or of an element around it counts as whole. A dialog or the main area whose content
 * is wider than itself counts too: what lies past its edge is cut. */
function cutTexts(): Promise<string[]> {
  return page.evaluate(() => {
    const cut: string[] = [];
    for (const box of Array.from(document.querySelectorAll<HTMLElement>("main, [role=dialog], [role=alertdialog]")))
      if (box.scrollWidth > box.clientWidth + 1)
        cut.push(
          `<${box.tagName.toLowerCase()} role="${box.getAttribute("role") ?? ""}"> is ${box.scrollWidth} px wide in ${box.clientWidth} px`,
        );
    for (const element of Array.from(document.body.querySelectorAll<HTMLElement>("*"))) {
      const style = getComputedStyle(element);
      const clamps = style.textOverflow === "ellipsis" || style.webkitLineClamp !== "none";
      if (!clamps || element.getClientRects().length === 0) continue;
      const overflows =
        element.scrollWidth > element.clientWidth + 1 || element.scrollHeight > element.clientHeight + 1;
      const text = (element.textContent ?? "").trim();
      if (!overflows || text === "") continue;
      const titled = element.closest("[title]")?.getAttribute("title") ?? "";
      if (titled.includes(text)) continue;
      cut.push(`${JSON.stringify(text)} in <${element.tagName.toLowerCase()} class="${element.className}">`);
    }
    return cut;
  });
}

/** Resolves once every picture on the page has loaded or failed, and no skeleton is left. */
async function settled() {
  await page.waitForFunction(
    () =>
      Array.from(document.images).every((image) => image.complete) &&
      document.querySelectorAll("[data-testid=item-grid-loading], [data-testid$=skeleton]").length === 0,
  );
  // Slides and fades have ended; endless ones (an import's progress wave) go on.
  await page.waitForFunction(() =>
    document.getAnimations().every((a) => a.playState !== "running" || a.effect?.getTiming().iterations === Infinity),
  );
}

const count = (testId: string) => () => page.getByTestId(testId).count();

type Screen = { name: string; path: () => string; ready: () => Promise<void> };

const SCREENS: Screen[] = [
  {
    name: "home",
    path: () => "/",
    ready: async () => {
      await poll(count("import-card")).toBe(1);
      await poll(count("item-card")).toBeGreaterThan(0);
    },
  },
  {
    name: "home-download-manager",
    path: () => "/",
    ready: async () => {
      await poll(count("import-card")).toBe(1);
      await page.getByRole("button", { name: "download manager", exact: true }).click();
      await poll(count("import-progress-card")).toBeGreaterThan(0);
    },
  },
  {
    name: "home-add-item",
    path: () => "/",
    ready: async () => {
      await page.getByTestId("add-item-button").click();
      await poll(count("mode-select-tab")).toBe(1);
    },
  },
  {
    name: "item-dialog",
    path: () => `/normal-list/${showcase.listId}`,
    ready: async () => {
      await page
        .getByTestId("item-card")
        .filter({ has: page.locator(`p[title="${ITEM_WITH_FILES}"]`) })
        .click();
      await poll(() => page.getByTestId("file-entries").innerText()).toContain("readme.txt");
    },
  },
  {
    name: "lists",
    path: () => "/list",
    ready: async () => {
      await poll(() => page.locator("[data-testid=list-card][data-loaded=true]").count()).toBe(LIST_TITLES.length + 1);
    },
  },
  {
    name: "lists-create",
    path: () => "/list",
    ready: async () => {
      await poll(count("list-card")).toBe(LIST_TITLES.length + 1);
      await page
        .getByRole("button")
        .filter({ has: page.locator("svg.lucide-plus") })
        .first()
        .click();
      await poll(() => page.getByRole("dialog").count()).toBe(1);
    },
  },
  {
    name: "normal-list",
    path: () => `/normal-list/${showcase.listId}`,
    ready: async () => {
      await poll(count("item-card")).toBe(4);
    },
  },
  {
    name: "smart-list",
    path: () => `/smart-list/${showcase.smartListId}`,
    ready: async () => {
      await poll(count("item-card")).toBe(7);
    },
  },
  {
    name: "notification",
    path: () => "/notification",
    ready: async () => {
      await poll(count("notification-card")).toBe(1);
    },
  },
  {
    name: "preference",
    path: () => "/preference",
    ready: async () => {
      await poll(() => page.getByTestId("path-text").first().getAttribute("title")).toBe(showcase.itemDirectory);
    },
  },
  {
    name: "preference-move",
    path: () => "/preference",
    ready: async () => {
      await page.getByTestId("change-data-path").click();
      await poll(() => page.getByRole("dialog").getByTestId("path-text").count()).toBe(1);
    },
  },
  {
    name: "attribution",
    path: () => "/attribution",
    ready: async () => {
      await poll(count("attribution-entry")).toBeGreaterThan(10);
    },
  },
  {
    name: "not-found",
    path: () => "/no-such-screen",
    ready: async () => {
      await page.waitForLoadState("networkidle");
    },
  },
];

const LOOKS = [
  { language: "en-US", theme: "light" },
  { language: "en-US", theme: "dark" },
  { language: "ja-JP", theme: "light" },
  { language: "ja-JP", theme: "dark" },
] as const;

const shot = (language: string, theme: string, name: string) =>
  page.screenshot({ path: join(SHOTS, `${language.slice(0, 2)}-${theme}-${name}.png`) });

describe.each(LOOKS)("every screen in $language, $theme", ({ language, theme }) => {
  it("is photographed once its reads have answered, with no text cut short", async () => {
    await storePreference(session.program, { language, theme });
    const cuts: string[] = [];
    for (const screen of SCREENS) {
      await page.goto(session.url(screen.path()));
      await poll(() => page.evaluate(() => document.documentElement.className)).toContain(theme);
      await screen.ready();
      await settled();
      await shot(language, theme, screen.name);
      cuts.push(...(await cutTexts()).map((cut) => `${screen.name}: ${cut}`));
    }
    expect(cuts).toEqual([]);
  });

  it("the first-run wizard and its terms dialog are photographed, with no text cut short", async () => {
    // A profile of its own, whose set-up is not done: the wizard follows the system's language
    // and the browser's theme.
    // A browser of its own too: the session cookies of two programs on 127.0.0.1 would overwrite
    // each other.
    const fresh = await startSession(DIST_DIR, { env: { LANGUAGE: language.replace("-", "_") } });
    const own = await launchBrowser({ colorScheme: theme });
    const wizard = await own.context.newPage();
    try {
      await wizard.goto(fresh.url("/"));
      await wizard.waitForURL((url) => url.pathname === "/setup");
      const welcome = wizard.getByTestId("setup-step-welcome");
      await poll(() => welcome.count()).toBe(1);
      const previous = page;
      page = wizard;
      try {
        await settled();
        await shot(language, theme, "setup-welcome");
        const cuts = await cutTexts();
        await welcome
          .getByRole("button")
          .filter({ hasText: /Terms of Service|利用規約/ })
          .first()
          .click();
        await poll(() => wizard.getByTestId("tos-dialog").count()).toBe(1);
        await settled();
        await shot(language, theme, "setup-terms");
        cuts.push(...(await cutTexts()));
        expect(cuts).toEqual([]);
      } finally {
        page = previous;
      }
    } finally {
      await own.close();
      await fresh.stop();
    }
  });
});

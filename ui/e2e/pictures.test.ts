// Item pictures that cannot be shown, on the home grid against the real program in serve mode:
// an item without a picture, and one whose thumbnail file has gone from disk (the asset route
// answers 404), both show the placeholder in the theme's own muted colours, in either theme,
// never the engine's broken-picture icon with the alternative text over it.
import { readdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";

import { SCREENSHOT_DIR } from "./support/harness";
import { png } from "./support/files";
import { sessionPerTest } from "./support/per-test";
import { poll } from "./support/poll";
import type { Session } from "./support/session";
import { storePreference } from "./support/preference";

let session: Session;
let page: Page;
sessionPerTest((fresh) => ({ session, page } = fresh));

const call = <T = unknown>(command: string, args: Record<string, unknown> = {}) => session.program.ok<T>(command, args);

/** Registers a hand-made item; answers the name its thumbnail is stored under, if any. */
async function register(title: string, thumbnailFilename: string | null): Promise<string | null> {
  const id = await call<string>("register_user_item", {
    req: {
      title,
      shopName: "Picture Shop",
      thumbnailFilename,
      parentCategory: null,
      subCategory: null,
      ageRestriction: "All",
      description: null,
    },
  });
  // The import's temporary name is replaced on registering.
  const item = await call<{ thumbnail: { value: string } | null }>("get_item_by_id", { itemId: id });
  return item.thumbnail?.value ?? null;
}

/** A thumbnail stored by the program's own import, answered by its file name. */
async function importThumbnail(name: string): Promise<string> {
  const path = join(session.program.home, name);
  writeFileSync(path, png(32, 32, [200, 40, 40]));
  return call<string>("import_thumbnail", { path });
}

function thumbnailFile(filename: string): string {
  const root = join(session.program.home, ".local/share");
  const found = readdirSync(root, { recursive: true, encoding: "utf8" }).find((p) =>
    p.endsWith(`thumbnails/${filename}`),
  );
  if (!found) throw new Error(`no thumbnail ${filename} under ${root}`);
  return join(root, found);
}

/** The relative luminance of the placeholder's background and of the card it sits on. */
function backgrounds(card: ReturnType<Page["getByTestId"]>) {
  return card.evaluate((element) => {
    const luminance = (colour: string) => {
      const parts = /^rgba?\(([\d.]+), ([\d.]+), ([\d.]+)/.exec(colour);
      if (!parts) throw new Error(`unexpected colour ${colour}`);
      const [r, g, b] = parts.slice(1).map((v) => {
        const c = Number(v) / 255;
        return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
      });
      return 0.2126 * r! + 0.7152 * g! + 0.0722 * b!;
    };
    const placeholder = element.querySelector<HTMLElement>('[data-testid="no-image"]')!;
    let behind: HTMLElement | null = placeholder.parentElement;
    while (behind && getComputedStyle(behind).backgroundColor === "rgba(0, 0, 0, 0)") behind = behind.parentElement;
    const cardColour = behind ? getComputedStyle(behind).backgroundColor : "rgb(255, 255, 255)";
    return { placeholder: luminance(getComputedStyle(placeholder).backgroundColor), card: luminance(cardColour) };
  });
}

declare global {
  interface Window {
    __placeholderFor?: string[];
  }
}

describe("item pictures", () => {
  it("a card whose item has a picture never shows the no-picture placeholder on the way to it", async () => {
    await register("Kept Picture", await importThumbnail("kept.png"));
    await register("No Picture", null);
    await storePreference(session.program, { theme: "light", language: "en-US" });
    // From before the page's first script: every card that ever showed the placeholder.
    await page.addInitScript(() => {
      const seen: string[] = (window.__placeholderFor = []);
      new MutationObserver(() => {
        document.querySelectorAll('[data-testid="no-image"]').forEach((element) => {
          const name = element.getAttribute("aria-label") ?? "";
          if (!seen.includes(name)) seen.push(name);
        });
      }).observe(document, { childList: true, subtree: true, attributes: true });
    });

    await page.goto(session.url("/"));
    const kept = page.getByTestId("item-card").filter({ hasText: "Kept Picture" }).locator("img");
    await poll(() => kept.evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth)).toBeGreaterThan(0);
    await poll(() =>
      page.getByTestId("item-card").filter({ hasText: "No Picture" }).getByTestId("no-image").count(),
    ).toBe(1);
    expect(await page.evaluate(() => window.__placeholderFor)).toEqual(["No Picture"]);
  });

  it.each(["light", "dark"] as const)(
    "in the %s theme, a missing picture and one that fails to load show the theme's placeholder",
    async (theme) => {
      await register("No Picture", null);
      const lost = await register("Lost Picture", await importThumbnail("lost.png"));
      await register("Kept Picture", await importThumbnail("kept.png"));
      rmSync(thumbnailFile(lost!));
      await storePreference(session.program, { theme, language: "en-US" });

      await page.goto(session.url("/"));
      const card = (name: string) => page.getByTestId("item-card").filter({ hasText: name });
      await poll(() => page.getByTestId("item-card").count()).toBe(3);
      await poll(() => page.evaluate(() => document.documentElement.classList.contains("dark"))).toBe(theme === "dark");

      const kept = card("Kept Picture").locator("img");
      await poll(() => kept.evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth)).toBeGreaterThan(0);
      for (const name of ["No Picture", "Lost Picture"]) {
        await poll(() => card(name).getByTestId("no-image").count()).toBe(1);
        expect(await card(name).locator("img").count()).toBe(0);
        expect(await card(name).getByTestId("no-image").getAttribute("aria-label")).toBe(name);
        // Muted, not a bright square: close to the card's own background in either theme.
        const shade = await backgrounds(card(name));
        expect(Math.abs(shade.placeholder - shade.card)).toBeLessThan(0.15);
        if (theme === "dark") expect(shade.placeholder).toBeLessThan(0.1);
      }
      await page.screenshot({ path: join(SCREENSHOT_DIR, `pictures-${theme}.png`) });
    },
  );
});

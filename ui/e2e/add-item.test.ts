// The add-item dialog against the real program in serve mode: a marketplace item by product page
// URL or id (answered by a loopback marketplace), and a hand-made item with a picture and files
// picked through the scripted native dialog.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";

import { png } from "./support/files";
import { Marketplace, marketItems } from "./support/library";
import { sessionPerTest } from "./support/per-test";
import type { Envelope } from "./support/program";
import type { Session } from "./support/session";
import { storePreference } from "./support/preference";
import { poll } from "./support/poll";

const MARKET = marketItems(3, 5001);
/** The data of an ok answer; an error answer fails the test. */
function data(envelope: Envelope): unknown {
  if (envelope.status !== "ok") throw new Error(JSON.stringify(envelope.error));
  return envelope.data;
}
let market: Marketplace;
let session: Session;
let page: Page;

beforeAll(async () => {
  market = await Marketplace.start(MARKET);
});
afterAll(async () => {
  await market?.stop();
});
sessionPerTest(
  (fresh) => ({ session, page } = fresh),
  () => ({ env: market.env, testControl: true }),
);
beforeEach(async () => {
  // The third item is in the library already.
  const answer = await session.program.call("create_zindo_item", { itemId: MARKET[2]!.id });
  if (answer.status !== "ok") throw new Error(JSON.stringify(answer));
  await storePreference(session.program, { theme: "light", language: "en-US" });
  await page.goto(session.url("/"));
  await page.getByTestId("add-item-button").click();
});

const dialog = () => page.getByTestId("add-item-dialog");
const status = () => dialog().getByTestId("zindo-input-status");
const register = () => dialog().getByRole("button", { name: "Register", exact: true });

describe("add-item dialog", () => {
  it("always opens on the choice of ways, and Back and the manual link move between panels", async () => {
    await poll(() => dialog().getAttribute("data-tab")).toBe("mode-select");
    await dialog().getByRole("button", { name: "Proceed to enter ZINDO URL" }).click();
    await poll(() => dialog().getAttribute("data-tab")).toBe("zindo-input");
    await dialog().getByTestId("zindo-input").fill("12");
    await dialog().getByRole("button", { name: "register information manually" }).click();
    await poll(() => dialog().getAttribute("data-tab")).toBe("manual-input");
    await dialog().getByRole("button", { name: "Back" }).click();
    await poll(() => dialog().getAttribute("data-tab")).toBe("mode-select");
    await page.keyboard.press("Escape");
    await poll(() => dialog().count()).toBe(0);
    await page.getByTestId("add-item-button").click();
    await poll(() => dialog().getAttribute("data-tab")).toBe("mode-select");
    // The library card links to the marketplace's library page in the system browser.
    await dialog().getByRole("link", { name: "Open Library Page" }).click();
    await poll(async () => data(await session.program.testControl("opened-urls", null))).toEqual([
      "https://accounts.zindo.example/library",
    ]);
  });

  it("reads product page URLs and ids and shows every status of the lookup", async () => {
    await dialog().getByRole("button", { name: "Proceed to enter ZINDO URL" }).click();
    const field = dialog().getByTestId("zindo-input");
    expect(await field.getAttribute("placeholder")).toBe("Ex: https://shop.zindo.net/items/1234567 or 1234567");
    expect(await status().count()).toBe(0);
    expect(await register().isDisabled()).toBe(true);

    const cases: [string, string][] = [
      [`${MARKET[0]!.id} `, "Not a product page URL"],
      [`https://shop.zindo.net/items/${MARKET[0]!.id}/`, "Not a product page URL"],
      [`https://zindo.net/x/items/${MARKET[0]!.id}`, "Not a product page URL"],
      ["999999", "Product is private or deleted"],
      [String(MARKET[2]!.id), "Product is already registered"],
      [`https://zindo.net/ja/items/${MARKET[1]!.id}?from=top`, "Product found!"],
    ];
    for (const [text, shown] of cases) {
      await field.fill(text);
      if (shown !== "Not a product page URL") expect(await status().textContent()).toBe("Fetching...");
      await poll(() => status().textContent()).toBe(shown);
      expect(await register().isDisabled()).toBe(shown !== "Product found!");
    }
    await poll(() => dialog().getByTestId("item-card").locator("p[title]").first().getAttribute("title")).toBe(
      MARKET[1]!.name,
    );
    await field.fill("");
    expect(await status().count()).toBe(0);
  });

  it("registers a marketplace item found by its shop URL and opens it", async () => {
    await dialog().getByRole("button", { name: "Proceed to enter ZINDO URL" }).click();
    await dialog().getByTestId("zindo-input").fill(`https://my-shop.zindo.net/items/${MARKET[0]!.id}`);
    await poll(() => status().textContent()).toBe("Product found!");
    await register().click();
    await poll(() => page.getByText("Item registered successfully!").count()).toBe(1);
    await poll(() => dialog().count()).toBe(0);
    await poll(() => page.getByTestId("asset-dialog").textContent()).toContain(MARKET[0]!.name);
    expect(data(await session.program.call("get_item_by_id", { itemId: `b${MARKET[0]!.id}` }))).not.toBeNull();
  });

  it("registers a hand-made item with a picture and three picked files", async () => {
    const folder = join(session.program.home, "picked");
    mkdirSync(join(folder, "Textures"), { recursive: true });
    writeFileSync(join(folder, "cover.png"), png(32, 32, [200, 30, 30]));
    writeFileSync(join(folder, "readme.txt"), "hello");
    writeFileSync(join(folder, "model.fbx"), "fbx");
    writeFileSync(join(folder, "Textures", "skin.png"), png(8, 8, [1, 2, 3]));

    await dialog().getByRole("button", { name: "Proceed to input" }).click();
    await poll(() => dialog().getAttribute("data-tab")).toBe("manual-input");
    expect(await register().isDisabled()).toBe(true);

    await session.program.testControl("dialog-answer", join(folder, "cover.png"));
    await dialog().getByTestId("thumbnail-picker").click();
    await poll(() => dialog().getByTestId("thumbnail-picker").locator("img").getAttribute("src")).toContain("/asset/");

    const paths = ["readme.txt", "model.fbx", "Textures"].map((name) => join(folder, name));
    await session.program.testControl("dialog-answer", paths);
    await dialog().getByRole("button", { name: "Select File" }).click();
    await poll(() => dialog().getByTestId("file-picker-paths").textContent()).toBe("readme.txtmodel.fbx+1 more items");

    await dialog().getByPlaceholder("Enter item name").fill("  ");
    expect(await register().isDisabled()).toBe(true);
    await dialog().getByPlaceholder("Enter shop name").fill("Hand Shop");
    // A title of blanks counts as text.
    expect(await register().isDisabled()).toBe(false);
    await dialog().getByPlaceholder("Enter item name").fill("My Own Item");
    await dialog().getByRole("button", { name: "R-18" }).click();
    await dialog().getByPlaceholder("Enter item description or notes").fill("notes");
    await register().click();

    await poll(() => page.getByTestId("asset-dialog").textContent()).toContain("My Own Item");
    await poll(() => dialog().count()).toBe(0);
    const mine = (
      data(await session.program.call("get_all_items")) as { id: string; displayName?: string; userItem?: unknown }[]
    ).find((item) => JSON.stringify(item).includes("My Own Item"));
    expect(mine).toBeDefined();
    const adult = data(
      await session.program.call("get_filtered_and_sorted_item_ids", {
        filter: { text: null, main_category: null, sub_category: null, tag: null, age_restriction: "AdultOnly" },
        sort: "ImportedAt",
        targetItems: null,
      }),
    );
    expect(adult).toEqual([mine!.id]);
    const entries = data(await session.program.call("get_file_entries", { id: mine!.id, workdir: [] }));
    expect((entries as { name: string }[]).map((e) => e.name).sort()).toEqual(["Textures", "model.fbx", "readme.txt"]);
  });
});

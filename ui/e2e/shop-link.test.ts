// Links built from marketplace data, against the real program in serve mode and a loopback
// marketplace: a shop subdomain that is not one DNS label must not carry a link to another host.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { Marketplace, marketItems } from "./support/library";
import { sessionPerFile } from "./support/per-test";
import type { Session } from "./support/session";
import { storePreference } from "./support/preference";
import { poll } from "./support/poll";

const [plain, hostile] = marketItems(2, 7001).map((item, i) => ({
  ...item,
  name: i === 0 ? "Plain Shop Item" : "Hostile Shop Item",
  shop: i === 0 ? "Plain Shop" : "Hostile Shop",
  subdomain: i === 0 ? "plain-shop1" : "evil.example/#",
}));
let market: Marketplace;
let session: Session;
let page: Page;

beforeAll(async () => {
  market = await Marketplace.start([plain!, hostile!]);
});
afterAll(async () => {
  await market?.stop();
});
sessionPerFile(
  (fresh) => ({ session, page } = fresh),
  () => ({ env: market.env }),
  async (started) => {
    for (const item of [plain!, hostile!]) {
      const answer = await started.program.call("create_zindo_item", { itemId: item.id });
      if (answer.status !== "ok") throw new Error(JSON.stringify(answer));
    }
    await storePreference(started.program, { theme: "light", language: "en-US" });
  },
);

const dialog = () => page.getByTestId("asset-dialog");

async function openDialogOf(name: string): Promise<string[]> {
  await page.goto(session.url("/"));
  await page.getByTestId("item-card").filter({ hasText: name }).click();
  await poll(() => dialog().textContent()).toContain(name);
  await poll(() => dialog().getByText(name.replace("Item", "").trim(), { exact: true }).count()).toBe(1);
  return dialog()
    .locator("a[href]")
    .evaluateAll((links) => links.map((a) => (a as HTMLAnchorElement).href));
}

describe("shop links from marketplace data", () => {
  it("a plain subdomain links the item and its shop under the marketplace's host", async () => {
    const links = await openDialogOf(plain!.name);
    expect(links).toContainEqual(expect.stringMatching(/^https:\/\/plain-shop1\.[^/]+\/$/));
    expect(links).toContainEqual(expect.stringMatching(new RegExp(`^https://plain-shop1\\.[^/]+/items/${plain!.id}$`)));
  });

  it('a subdomain of "evil.example/#" gives no link, and the shop name stays as text', async () => {
    const links = await openDialogOf(hostile!.name);
    expect(links.filter((href) => href.includes("evil"))).toEqual([]);
    expect(links.some((href) => new URL(href).hostname === "evil.example")).toBe(false);
    const shopName = dialog().getByText("Hostile Shop", { exact: true });
    expect(await shopName.evaluate((element) => element.closest("a") === null)).toBe(true);
  });
});

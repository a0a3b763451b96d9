import { describe, expect, it } from "vitest";

import { ZINDO_WEB_HOST } from "../../settings";
import { itemPageUrl, shopPageUrl } from "./marketplace";

const item = (subdomain: string) => ({ id: 42, shop: { subdomain } });

describe("marketplace links", () => {
  it.each(["shop1", "a", "my-shop", "A-1-b", "xn--eckwd4c7c", "a".repeat(63)])("%s is a shop under the host", (sub) => {
    expect(shopPageUrl(item(sub))).toBe(`https://${sub}.${ZINDO_WEB_HOST}/`);
    expect(itemPageUrl(item(sub))).toBe(`https://${sub}.${ZINDO_WEB_HOST}/items/42`);
  });

  it.each([
    "evil.example/#",
    "evil.example",
    "a/b",
    "a?b",
    "a#b",
    "user@evil",
    "a:8443",
    "a b",
    "",
    "-shop",
    "shop-",
    "a".repeat(64),
    "ショップ",
    "shop\n",
    "shop\u0000",
  ])("%j gives no link", (sub) => {
    expect(shopPageUrl(item(sub))).toBeNull();
    expect(itemPageUrl(item(sub))).toBeNull();
  });
});

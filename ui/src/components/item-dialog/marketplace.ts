// Marketplace page addresses of an item and its shop.
import type { ZindoItem } from "../../bindings";
import { ZINDO_WEB_HOST } from "../../settings";

// One DNS label: anything else ("evil.example/#", a dot, a slash) would let a marketplace field
// move the link to another host.
const DNS_LABEL = /^[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?$/;

type Shop = Pick<ZindoItem["shop"], "subdomain">;

/** The shop's page, or null when its subdomain is not a plain DNS label. */
export function shopPageUrl(zindoItem: { shop: Shop }): string | null {
  const { subdomain } = zindoItem.shop;
  if (!DNS_LABEL.test(subdomain)) return null;
  return `https://${subdomain}.${ZINDO_WEB_HOST}/`;
}

/** The item's page in its shop, or null when the shop gives no page. */
export function itemPageUrl(zindoItem: { shop: Shop; id: ZindoItem["id"] }): string | null {
  const shop = shopPageUrl(zindoItem);
  return shop === null ? null : `${shop}items/${zindoItem.id}`;
}

/** The generic page of a marketplace item known only by its "b" id. */
export function genericItemPageUrl(id: string): string {
  return `https://${ZINDO_WEB_HOST}/ja/items/${id.slice(1)}`;
}

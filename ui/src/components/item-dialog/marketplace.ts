// Marketplace page addresses of an item and its shop.
import type { ZindoItem } from "../../bindings";
import { ZINDO_WEB_HOST } from "../../settings";

export function shopPageUrl(zindoItem: ZindoItem): string {
  return `https://${zindoItem.shop.subdomain}.${ZINDO_WEB_HOST}/`;
}

export function itemPageUrl(zindoItem: ZindoItem): string {
  return `${shopPageUrl(zindoItem)}items/${zindoItem.id}`;
}

/** The generic page of a marketplace item known only by its "b" id. */
export function genericItemPageUrl(id: string): string {
  return `https://${ZINDO_WEB_HOST}/ja/items/${id.slice(1)}`;
}

// Reading a marketplace item from what the user typed: a product page URL of the shop form or
// the language form, or the bare numeric id. Matched on the whole text, case-sensitively, untrimmed.
import { ZINDO_WEB_HOST } from "../../settings";

export type ZindoInputStatus = "checking" | "valid" | "not-a-zindo-url" | "not-found" | "already-registered" | "error";

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

/** The two accepted URL forms for a web domain; the item id is the first group. */
export function zindoUrlPatterns(domain: string): [RegExp, RegExp] {
  const host = escapeRegExp(domain);
  return [
    new RegExp(`^https://[0-9a-z-]+\\.${host}/items/([0-9]+)(?:\\?.*)?$`, "s"),
    new RegExp(`^https://${host}/[a-z-]{2,5}/items/([0-9]+)(?:\\?.*)?$`, "s"),
  ];
}

const DIGITS = /^[0-9]+$/;

/** The item id of a product page URL (shop form first, then language form), or null. */
export function parseZindoItemId(text: string, domain: string = ZINDO_WEB_HOST): number | null {
  for (const pattern of zindoUrlPatterns(domain)) {
    const match = pattern.exec(text);
    if (match) return Number.parseInt(match[1]!, 10);
  }
  return null;
}

/** The id a paused input asks for: bare digits, else a product page URL; null for anything else. */
export function itemIdFromInput(text: string, domain: string = ZINDO_WEB_HOST): number | null {
  if (DIGITS.test(text)) return Number.parseInt(text, 10);
  return parseZindoItemId(text, domain);
}

/** The status typing sets before any lookup answers. */
export function typingStatus(text: string, domain: string = ZINDO_WEB_HOST): ZindoInputStatus {
  return itemIdFromInput(text, domain) === null ? "not-a-zindo-url" : "checking";
}

/** The status of a finished lookup from its two answers. */
export function lookupStatus(
  fetched: { status: "ok"; data: unknown | null } | { status: "error" },
  registered: { status: "ok"; data: unknown | null } | { status: "error" },
): ZindoInputStatus {
  if (fetched.status === "error") return "error";
  if (registered.status === "ok" && registered.data !== null) return "already-registered";
  if (fetched.data === null) return "not-found";
  return "valid";
}

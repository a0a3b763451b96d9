// The text catalogue's machinery: the catalogue's type, the deep merge that lays a language over
// English, and placeholder filling.
import type { CatalogueShape } from "./en";

type Widen<T> = { [K in keyof T]: T[K] extends string ? string : Widen<T[K]> };
/** A catalogue: the English tree with any text at each leaf. */
export type Catalogue = Widen<CatalogueShape>;

export type DeepPartial<T> = { [K in keyof T]?: T[K] extends string ? string : DeepPartial<T[K]> };

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/**
 * The base with the overlay laid over it: where both sides hold plain objects the two are merged,
 * anything else in the overlay replaces the base's value. The base is never changed.
 */
export function deepMerge<T extends object>(base: T, overlay: DeepPartial<T> | Record<string, unknown>): T {
  const result: Record<string, unknown> = { ...(base as Record<string, unknown>) };
  for (const [key, value] of Object.entries(overlay)) {
    const current = result[key];
    result[key] = isPlainObject(current) && isPlainObject(value) ? deepMerge(current, value) : value;
  }
  return result as T;
}

/**
 * Fills "{N}" with the text form of args[N]. A missing or null argument leaves its "{N}" as it
 * is; 0 and the empty text fill in like any other value.
 */
export function placeholder(text: string, args: readonly unknown[]): string {
  return text.replace(/\{(\d+)\}/g, (whole, index: string) => {
    const value = args[Number(index)];
    return value === undefined || value === null ? whole : String(value);
  });
}

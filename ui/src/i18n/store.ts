// `useI18nStore`: the catalogue in use. English until the preference has been read; only
// `setLanguage` changes it.
import { create } from "zustand";

import type { Catalogue } from "./catalogue";
import { deepMerge, placeholder } from "./catalogue";
import { en } from "./en";
import { ja } from "./ja";

export type I18nState = {
  i18n: Catalogue;
  /** "en-US", "ja-JP", or whatever the caller set (which shows English). */
  language: string;
  placeholder: (text: string, args: readonly unknown[]) => string;
  setLanguage: (language: string) => void;
};

/** The overlay of a language: Japanese for "ja-JP", nothing for any other. */
export function overlayFor(language: string): Partial<Catalogue> {
  return language === "ja-JP" ? ja : {};
}

/** The page's `<html lang>` for a language: the one whose texts show, so that the browser picks
 * fonts (Japanese glyph shapes) and hyphenation to match. */
export function documentLanguage(language: string): string {
  return language === "ja-JP" ? "ja" : "en";
}

export const useI18nStore = create<I18nState>()((set) => ({
  i18n: en,
  language: "en-US",
  placeholder,
  setLanguage: (language) => {
    if (typeof document !== "undefined") document.documentElement.lang = documentLanguage(language);
    set({ i18n: deepMerge<Catalogue>(en, overlayFor(language)), language });
  },
}));

import { describe, expect, it } from "vitest";

import { deepMerge, placeholder } from "./catalogue";
import { en } from "./en";
import { ja } from "./ja";
import { documentLanguage, useI18nStore } from "./store";

describe("placeholder", () => {
  it.each([
    {
      text: en.asset.import.queueFull.description,
      args: [10],
      want: "You can only import up to 10 files at the same time.",
    },
    { text: "Ex: {0} or {1}", args: ["a"], want: "Ex: a or {1}" },
    { text: "Ex: {0} or {1}", args: [null, "b"], want: "Ex: {0} or b" },
    { text: "{0}{0}", args: [0], want: "00" },
    { text: "[{0}]", args: [""], want: "[]" },
    { text: "{1} before {0}", args: ["x", "y"], want: "y before x" },
    { text: "{10}", args: Array.from({ length: 11 }, (_, i) => i), want: "10" },
    { text: "{x} {} {-1}", args: [1], want: "{x} {} {-1}" },
    { text: "no placeholders", args: [1, 2], want: "no placeholders" },
  ])("fills $text with $args", ({ text, args, want }) => {
    expect(placeholder(text, args)).toBe(want);
  });
});

describe("deepMerge", () => {
  it.each([
    { base: { a: 1, b: { c: 2, d: 3 } }, overlay: { b: { c: 9 } }, want: { a: 1, b: { c: 9, d: 3 } } },
    { base: { a: { b: 1 } }, overlay: { a: "text" }, want: { a: "text" } },
    { base: { a: "text" }, overlay: { a: { b: 1 } }, want: { a: { b: 1 } } },
    { base: { a: [1, 2] }, overlay: { a: [3] }, want: { a: [3] } },
    { base: { a: { b: 1 } }, overlay: { a: null }, want: { a: null } },
    { base: { a: 1 }, overlay: { z: 2 }, want: { a: 1, z: 2 } },
    { base: { a: 1 }, overlay: {}, want: { a: 1 } },
  ])("lays $overlay over $base", ({ base, overlay, want }) => {
    const before = structuredClone(base);
    expect(deepMerge(base as object, overlay)).toEqual(want);
    expect(base).toEqual(before);
  });
});

// Every leaf of a catalogue with its dotted key.
function leaves(tree: object, prefix = ""): Map<string, string> {
  const out = new Map<string, string>();
  for (const [key, value] of Object.entries(tree)) {
    const path = prefix ? `${prefix}.${key}` : key;
    if (typeof value === "string") out.set(path, value);
    else for (const [k, v] of leaves(value as object, path)) out.set(k, v);
  }
  return out;
}

describe("catalogues", () => {
  const english = leaves(en);
  const japanese = leaves(ja);

  it("have the same keys in the same namespace order", () => {
    expect([...japanese.keys()]).toEqual([...english.keys()]);
    expect(Object.keys(en)).toEqual([
      "general",
      "sidebar",
      "asset",
      "filter",
      "sort",
      "list",
      "notification",
      "preference",
      "setup",
      "misc",
    ]);
  });

  it("keep every placeholder in Japanese", () => {
    const marks = (text: string) => [...text.matchAll(/\{\d+\}/g)].map((m) => m[0]).sort();
    for (const [key, text] of english) expect(marks(japanese.get(key) ?? ""), key).toEqual(marks(text));
  });

  it("translate every text that is not empty in English", () => {
    const sameAsEnglish = [...english]
      .filter(([key, text]) => text !== "" && japanese.get(key) === text)
      .map(([key]) => key);
    // Brand names and literals that read the same in both languages.
    expect(sameAsEnglish).toEqual(["asset.addItem.manualInput.inputs.ageRestriction.adultOnly"]);
  });
});

describe("useI18nStore", () => {
  it("starts in English", () => {
    expect(useI18nStore.getState().language).toBe("en-US");
    expect(useI18nStore.getState().i18n).toEqual(en);
  });

  it.each([
    { language: "ja-JP", home: "ホーム" },
    { language: "en-US", home: "Home" },
    { language: "fr-FR", home: "Home" },
  ])("switching to $language shows $home", ({ language, home }) => {
    useI18nStore.getState().setLanguage("ja-JP");
    useI18nStore.getState().setLanguage(language);
    const state = useI18nStore.getState();
    expect(state.language).toBe(language);
    expect(state.i18n.sidebar.home).toBe(home);
    if (language !== "ja-JP") expect(state.i18n).toEqual(en);
  });

  it("Japanese pieces differ in shape from English where word order needs it", () => {
    useI18nStore.getState().setLanguage("ja-JP");
    const { notification, setup } = useI18nStore.getState().i18n;
    expect(notification.contents.latestDownloadableAvailable).toEqual({
      section1: "",
      section2: " の ",
      section3: " にファイルの更新があります",
      unknownItem: "バリエーション {0} にファイルの更新があります",
    });
    expect(setup.welcome.termsOfService.postPrivacyPolicy).toBe(" に同意する");
    useI18nStore.getState().setLanguage("en-US");
  });
});

describe("the page's lang", () => {
  it("follows the language whose texts show", () => {
    const root = { lang: "en" };
    const saved = (globalThis as { document?: unknown }).document;
    (globalThis as { document?: unknown }).document = { documentElement: root };
    try {
      useI18nStore.getState().setLanguage("ja-JP");
      expect(root.lang).toBe("ja");
      useI18nStore.getState().setLanguage("fr-FR"); // shows English
      expect(root.lang).toBe("en");
      useI18nStore.getState().setLanguage("en-US");
      expect(root.lang).toBe("en");
    } finally {
      (globalThis as { document?: unknown }).document = saved;
    }
    expect(documentLanguage("ja-JP")).toBe("ja");
  });
});

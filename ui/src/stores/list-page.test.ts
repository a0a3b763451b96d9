import { beforeEach, describe, expect, it, vi } from "vitest";

import type { List, SmartList, SmartListCriteria } from "../bindings";
import type { Result } from "../bindings/transport";
import { useListPageStore, type NormalListSource, type SmartListSource } from "./list-page";

/** A promise the test settles by hand. */
function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((done) => (resolve = done));
  return { promise, resolve };
}

const ok = <T>(data: T): Result<T, string> => ({ status: "ok", data });
const fail = <T>(error: string): Result<T, string> => ({ status: "error", error });
const list = (id: number, title: string, description: string | null = null): List => ({
  id,
  title,
  description,
  createdAt: "2025-01-01T00:00:00Z",
  updatedAt: "2025-01-01T00:00:00Z",
});
const criteria: SmartListCriteria = {
  text: "x",
  categoryName: null,
  subcategoryName: null,
  ageRestriction: "All",
  tags: [],
};

/** An item store of the shape the pages read: the items of the last list loaded. */
function itemStore(lists: Record<number, string[] | "fails">) {
  const store = { items: [] as string[] };
  const source: NormalListSource = {
    getList: async (id) => (id in lists ? ok(list(id, `list ${id}`)) : ok(null)),
    clearItems: () => (store.items = []),
    refreshItems: async (id) => {
      const items = lists[id];
      if (items === "fails" || items === undefined) return; // a failed load keeps what the store had
      store.items = items;
    },
  };
  return { store, source };
}

beforeEach(() => {
  useListPageStore.setState({ pageKey: null, loading: true, title: "", description: null, criteria: null });
  vi.spyOn(console, "error").mockImplementation(() => {});
});

describe("entering a list page", () => {
  it("an unreadable list after another one shows none of the other list's items", async () => {
    const { store, source } = itemStore({ 1: ["a", "b"], 2: "fails" });
    await useListPageStore.getState().enterNormalList(1, source);
    expect([store.items, useListPageStore.getState().title]).toEqual([["a", "b"], "list 1"]);

    await useListPageStore.getState().enterNormalList(2, source);
    expect(store.items).toEqual([]);
    expect(useListPageStore.getState()).toMatchObject({ title: "list 2", loading: false });
  });

  it("a missing list leaves the title empty; a failed read is logged and leaves it empty too", async () => {
    const { source } = itemStore({});
    await useListPageStore.getState().enterNormalList(9, source);
    expect(useListPageStore.getState()).toMatchObject({ title: "", description: null, loading: false });

    await useListPageStore
      .getState()
      .enterNormalList(1, { ...source, getList: async () => fail("Failed to get list by id: x") });
    expect(useListPageStore.getState()).toMatchObject({ title: "", loading: false });
    expect(console.error).toHaveBeenCalledWith("Failed to get list by id: x");
  });

  it("while the new list loads, the old header is gone and a late answer for the old list is dropped", async () => {
    const slow = deferred<Result<List | null, string>>();
    const { store, source } = itemStore({ 1: ["a"], 2: ["c"] });
    const first = useListPageStore.getState().enterNormalList(1, { ...source, getList: () => slow.promise });
    const second = useListPageStore.getState().enterNormalList(2, source);
    expect(useListPageStore.getState()).toMatchObject({ pageKey: "normal:2", title: "", loading: true });
    await second;
    slow.resolve(ok(list(1, "old", "old description")));
    await first;
    expect(useListPageStore.getState()).toMatchObject({ title: "list 2", description: null, loading: false });
    expect(store.items).toEqual(["c"]);
  });

  it("title and description are taken together once both reads have settled", async () => {
    const items = deferred<void>();
    const { source } = itemStore({});
    const entering = useListPageStore.getState().enterNormalList(4, {
      ...source,
      getList: async () => ok(list(4, "Wishlist", "for later")),
      refreshItems: () => items.promise,
    });
    await Promise.resolve();
    expect(useListPageStore.getState()).toMatchObject({ title: "", loading: true });
    items.resolve();
    await entering;
    expect(useListPageStore.getState()).toMatchObject({ title: "Wishlist", description: "for later", loading: false });
  });
});

describe("entering a smart-list page", () => {
  function smartSource(answer: Result<SmartList | null, string>) {
    const calls: SmartListCriteria[] = [];
    let cleared = 0;
    let settled = 0;
    const source: SmartListSource = {
      getSmartList: async () => answer,
      clearItems: () => cleared++,
      settleEmpty: () => settled++,
      setCriteriaAndRefreshItems: async (c) => {
        calls.push(c);
      },
    };
    return { source, calls, cleared: () => cleared, settled: () => settled };
  }
  const smartList = (withCriteria: boolean): SmartList => ({
    ...list(3, "Smart"),
    criteria: withCriteria ? criteria : null,
  });

  it.each([
    { name: "found with criteria", answer: ok(smartList(true)), title: "Smart", searched: [criteria] },
    { name: "without criteria", answer: ok(smartList(false)), title: "", searched: [] },
    { name: "missing", answer: ok(null), title: "", searched: [] },
    {
      name: "unreadable",
      answer: fail<SmartList | null>("Failed to get smart list by id: x"),
      title: "",
      searched: [],
    },
  ])("$name: the store is emptied first, then searched only with criteria", async ({ answer, title, searched }) => {
    const { source, calls, cleared, settled } = smartSource(answer);
    await useListPageStore.getState().enterSmartList(3, source);
    expect(cleared()).toBe(1);
    expect(calls).toEqual(searched);
    // Without a search to wait for, the page's grid leaves its loading state at once.
    expect(settled()).toBe(searched.length === 0 ? 1 : 0);
    expect(useListPageStore.getState()).toMatchObject({ title, loading: false, criteria: searched[0] ?? null });
  });
});

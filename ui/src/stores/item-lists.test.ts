// The item-list stores: the filter/sort algorithm and the sequencing of answers. The native side
// is replaced here only to control when and in which order answers arrive; the browser tests run
// the same stores against the real program.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import {
  commands,
  type Item,
  type SearchItemsFilter,
  type SerializableFilterItemError,
  type SortOrder,
} from "../bindings";
import type { Result } from "../bindings/transport";
import { useAddListItemDialogStore } from "./add-list-item-dialog";
import { defaultFilter, filterIsEmpty, initialItemListFields, resolveIds, unloadedItemFields } from "./item-list";
import { useItemsStore } from "./items";
import { useNormalListItemsStore } from "./normal-list-items";
import { criteriaFilter, useSmartListItemsStore } from "./smart-list-items";

const item = (id: string): Item => ({ id, displayName: id, shopName: "shop", thumbnail: null, zindoItem: null });
const library = ["u1", "u2", "u3", "u4"].map(item);
const ids = (items: readonly Item[]) => items.map((i) => i.id);

type FilterAnswer = Result<string[], SerializableFilterItemError>;
type Call = { filter: SearchItemsFilter; sort: SortOrder; targets: string[] | null; answer: (a: FilterAnswer) => void };

/** Every filter call waits until the test answers it, so answers can arrive in any order. */
function holdFilterCalls(): Call[] {
  const calls: Call[] = [];
  vi.spyOn(commands, "getFilteredAndSortedItemIds").mockImplementation(
    (filter, sort, targets) => new Promise<FilterAnswer>((answer) => calls.push({ filter, sort, targets, answer })),
  );
  return calls;
}
const ok = (data: string[]): FilterAnswer => ({ status: "ok", data });
const invalid: FilterAnswer = { status: "error", error: { type: "InvalidQueryText" } };
const dbError: FilterAnswer = { status: "error", error: { type: "DatabaseError", data: "disk I/O error" } };
const flush = () => new Promise((done) => setTimeout(done, 0));
const withText = (text: string | null): SearchItemsFilter => ({ ...defaultFilter(), text });

beforeEach(() => {
  useItemsStore.setState({ ...initialItemListFields(), filterAppliedIds: null, _unsortedAllItems: library });
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe("pure parts", () => {
  it("ids resolve to the first candidate of each id, in the ids' order; unknown ids are dropped", () => {
    const twice = [item("a"), { ...item("b"), displayName: "first b" }, { ...item("b"), displayName: "second b" }];
    expect(resolveIds(["b", "x", "a"], twice).map((i) => i.displayName)).toEqual(["first b", "a"]);
  });

  it.each([
    [defaultFilter(), true],
    [withText(""), false],
    [{ ...defaultFilter(), tag: [] }, false],
    [{ ...defaultFilter(), age_restriction: "All" as const }, false],
  ])("filterIsEmpty(%j) is %s", (filter, want) => expect(filterIsEmpty(filter)).toBe(want));

  it("a smart list's criteria become a filter; an empty tag list and All stay as given", () => {
    expect(
      criteriaFilter({ text: "a", categoryName: "P", subcategoryName: null, ageRestriction: "All", tags: [] }),
    ).toEqual({
      text: "a",
      main_category: "P",
      sub_category: null,
      tag: [],
      age_restriction: "All",
    });
  });
});

describe("applyFilter and setSort", () => {
  it("answers: ids fill the list, InvalidQueryText keeps the items but stores the filter, DatabaseError changes nothing", async () => {
    const calls = holdFilterCalls();
    const store = () => useItemsStore.getState();

    let done = store().applyFilter(withText("a"));
    calls[0]!.answer(ok(["u3", "u9", "u1"]));
    await done;
    expect(ids(store().items)).toEqual(["u3", "u1"]);
    expect(store().filterAppliedIds).toEqual(["u3", "u9", "u1"]);
    expect(calls[0]!.targets).toBeNull();

    done = store().applyFilter(withText("(broken"));
    calls[1]!.answer(invalid);
    await done;
    expect(store()).toMatchObject({ invalidQueryText: true, filter: withText("(broken") });
    expect(ids(store().items)).toEqual(["u3", "u1"]);
    expect(store().filterAppliedIds).toEqual(["u3", "u9", "u1"]);
    expect(console.error).not.toHaveBeenCalled();

    done = store().applyFilter(withText("z"));
    calls[2]!.answer(dbError);
    await done;
    expect(store().filter).toEqual(withText("(broken"));
    expect(console.error).toHaveBeenCalledWith("disk I/O error");
  });

  it("a slow answer to an earlier keystroke is dropped when a later one was sent", async () => {
    const calls = holdFilterCalls();
    const first = useItemsStore.getState().applyFilter(withText("a"));
    const second = useItemsStore.getState().applyFilter(withText("ab"));
    calls[1]!.answer(ok(["u2"]));
    await second;
    calls[0]!.answer(ok(["u1", "u2", "u3"]));
    await first;
    expect(useItemsStore.getState()).toMatchObject({ filter: withText("ab"), filterAppliedIds: ["u2"] });
    expect(ids(useItemsStore.getState().items)).toEqual(["u2"]);
  });

  it("flipping the direction costs no call; a new key asks again and keeps the filter on its way", async () => {
    const calls = holdFilterCalls();
    await useItemsStore.getState().setSort("ImportedAt", false);
    expect(calls).toHaveLength(0);
    expect(useItemsStore.getState()).toMatchObject({ sort: "ImportedAt", reverse: false });

    // A key change while a search is on its way sorts that search, and the search's own late
    // answer does not undo the new order.
    const typed = useItemsStore.getState().applyFilter(withText("x"));
    const sorted = useItemsStore.getState().setSort("ShopName", false);
    expect(calls[1]).toMatchObject({ filter: withText("x"), sort: "ShopName" });
    calls[1]!.answer(ok(["u4", "u2"]));
    await sorted;
    calls[0]!.answer(ok(["u2", "u4"]));
    await typed;
    expect(useItemsStore.getState()).toMatchObject({ sort: "ShopName", reverse: false, filter: withText("x") });
    expect(ids(useItemsStore.getState().items)).toEqual(["u4", "u2"]);
    // setSort does not touch the ids the home screen matches imports against.
    expect(useItemsStore.getState().filterAppliedIds).toBeNull();
  });

  it("a new key with a search that does not parse stores the key and leaves the items", async () => {
    const calls = holdFilterCalls();
    useItemsStore.setState({ items: [library[1]!], filter: withText("(") });
    const done = useItemsStore.getState().setSort("ItemName", true);
    calls[0]!.answer(invalid);
    await done;
    expect(useItemsStore.getState()).toMatchObject({ sort: "ItemName", reverse: true, invalidQueryText: true });
    expect(ids(useItemsStore.getState().items)).toEqual(["u2"]);
  });

  it("clearFilter runs no query and drops an answer still on its way", async () => {
    const calls = holdFilterCalls();
    useItemsStore.setState({ items: [library[0]!] });
    const pending = useItemsStore.getState().applyFilter(withText("a"));
    useItemsStore.getState().clearFilter();
    calls[0]!.answer(ok(["u2"]));
    await pending;
    expect(calls).toHaveLength(1);
    expect(useItemsStore.getState().filter).toEqual(defaultFilter());
    expect(ids(useItemsStore.getState().items)).toEqual(["u1"]);
  });

  it("a call that throws (the program stopped) is kept as a connection error and cleared by the next answer", async () => {
    vi.spyOn(commands, "getFilteredAndSortedItemIds").mockRejectedValueOnce(new Error("Failed to fetch"));
    await useItemsStore.getState().applyFilter(withText("a"));
    expect(useItemsStore.getState().connectionError).toBe("Failed to fetch");
    const calls = holdFilterCalls();
    const done = useItemsStore.getState().applyFilter(withText("a"));
    calls[0]!.answer(ok(["u1"]));
    await done;
    expect(useItemsStore.getState().connectionError).toBeNull();
  });

  // Both actions ask the same command; its failures read the same whichever asked.
  it.each([
    { action: "applyFilter", run: () => useItemsStore.getState().applyFilter(withText("z")) },
    { action: "setSort", run: () => useItemsStore.getState().setSort("ShopName", false) },
  ])(
    "$action: a thrown call is a connection error; a DatabaseError answer clears it and changes nothing else",
    async ({ run }) => {
      useItemsStore.setState({ items: [library[0]!], filter: withText("a"), _candidatesAnswered: true });
      const before = { items: [library[0]!], filter: withText("a"), sort: "ImportedAt", reverse: true };
      vi.spyOn(commands, "getFilteredAndSortedItemIds").mockRejectedValueOnce(new Error("Failed to fetch"));
      await run();
      expect(useItemsStore.getState()).toMatchObject({ ...before, connectionError: "Failed to fetch", loaded: true });

      const calls = holdFilterCalls();
      const done = run();
      calls[0]!.answer(dbError);
      await done;
      expect(useItemsStore.getState()).toMatchObject({ ...before, connectionError: null, invalidQueryText: false });
      expect(console.error).toHaveBeenCalledWith("disk I/O error");
    },
  );

  it("deleteItemFromFrontend takes the item off the list only", () => {
    useItemsStore.setState({ items: library, filterAppliedIds: ["u1", "u2"] });
    useItemsStore.getState().deleteItemFromFrontend("u2");
    expect(ids(useItemsStore.getState().items)).toEqual(["u1", "u3", "u4"]);
    expect(useItemsStore.getState()._unsortedAllItems).toHaveLength(4);
    expect(useItemsStore.getState().filterAppliedIds).toEqual(["u1", "u2"]);
  });
});

describe("loading the candidates", () => {
  it("refreshItems loads the library and filters it with the stored filter; a failed load changes nothing", async () => {
    const calls = holdFilterCalls();
    useItemsStore.setState({ _unsortedAllItems: [], filter: withText("q") });
    vi.spyOn(commands, "getAllItems").mockResolvedValueOnce({ status: "ok", data: library });
    const done = useItemsStore.getState().refreshItems();
    await flush();
    expect(calls[0]).toMatchObject({ filter: withText("q"), sort: "ImportedAt", targets: null });
    calls[0]!.answer(ok(["u4", "u1"]));
    await done;
    expect(ids(useItemsStore.getState().items)).toEqual(["u4", "u1"]);

    // The ids asked beside a read that failed are not used.
    vi.spyOn(commands, "getAllItems").mockResolvedValueOnce({ status: "error", error: "no database" });
    await useItemsStore.getState().refreshItems();
    expect(console.error).toHaveBeenCalledWith("no database");
    calls[1]!.answer(ok(["u2"]));
    await flush();
    expect(calls).toHaveLength(2);
    expect(ids(useItemsStore.getState().items)).toEqual(["u4", "u1"]);
  });

  it("a read that fails outright stays a connection error when the ids beside it answer", async () => {
    const calls = holdFilterCalls();
    useItemsStore.setState(unloadedItemFields());
    vi.spyOn(commands, "getAllItems").mockRejectedValueOnce(new Error("Failed to fetch"));
    await useItemsStore.getState().refreshItems();
    calls[0]!.answer(ok(["u1"]));
    await flush();
    expect(useItemsStore.getState()).toMatchObject({ connectionError: "Failed to fetch", loaded: false, items: [] });
  });

  /** getAllItems held until the test answers it. */
  function holdLibraryRead() {
    let answer: (r: Result<Item[], string>) => void = () => {};
    vi.spyOn(commands, "getAllItems").mockImplementation(() => new Promise((done) => (answer = done)));
    return (data: Item[]) => answer({ status: "ok", data });
  }

  it("home asks for its ids beside the library read, not after it, and shows them once both are in", async () => {
    const calls = holdFilterCalls();
    useItemsStore.setState(unloadedItemFields());
    const answerRead = holdLibraryRead();
    const done = useItemsStore.getState().refreshItems();
    // One round trip: the ids are on their way before the library has answered.
    expect(calls).toHaveLength(1);
    expect(calls[0]).toMatchObject({ filter: defaultFilter(), targets: null });
    calls[0]!.answer(ok(["u3", "u2"]));
    await flush();
    expect(useItemsStore.getState()).toMatchObject({ loaded: false, items: [] });
    answerRead(library);
    await done;
    expect(calls).toHaveLength(1);
    expect(useItemsStore.getState().loaded).toBe(true);
    expect(ids(useItemsStore.getState().items)).toEqual(["u3", "u2"]);
  });

  it("a search typed while the library is read is asked again for the new candidates; the early ids are dropped", async () => {
    const calls = holdFilterCalls();
    useItemsStore.setState(unloadedItemFields());
    const answerRead = holdLibraryRead();
    const done = useItemsStore.getState().refreshItems();
    const typed = useItemsStore.getState().applyFilter(withText("a"));
    calls[1]!.answer(ok(["u1"]));
    await typed;
    answerRead(library);
    await flush();
    calls[0]!.answer(ok(["u4", "u3", "u2", "u1"]));
    expect(calls[2]).toMatchObject({ filter: withText("a") });
    calls[2]!.answer(ok(["u2", "u1"]));
    await done;
    expect(useItemsStore.getState()).toMatchObject({ filter: withText("a"), loaded: true });
    expect(ids(useItemsStore.getState().items)).toEqual(["u2", "u1"]);
  });

  it("a list page left before its items arrived does not fill the next list's page", async () => {
    const calls = holdFilterCalls();
    const answers = new Map<number, (r: Result<Item[], string>) => void>();
    vi.spyOn(commands, "getAllListItems").mockImplementation(
      (listId) => new Promise((answer) => answers.set(listId, answer)),
    );
    const store = useNormalListItemsStore.getState();
    const first = store.refreshItems(1);
    const second = store.refreshItems(2);
    answers.get(2)!({ status: "ok", data: [item("u7")] });
    await flush();
    expect(calls[0]!.targets).toEqual(["u7"]);
    calls[0]!.answer(ok(["u7"]));
    await second;
    answers.get(1)!({ status: "ok", data: [item("u1"), item("u2")] });
    await first;
    expect(calls).toHaveLength(1);
    expect(ids(useNormalListItemsStore.getState().items)).toEqual(["u7"]);
  });

  it("loaded turns true only once the read and its filter have answered; a keystroke before does not", async () => {
    const calls = holdFilterCalls();
    useNormalListItemsStore.setState(unloadedItemFields());
    let answer: (r: Result<Item[], string>) => void = () => {};
    vi.spyOn(commands, "getAllListItems").mockImplementation(() => new Promise((done) => (answer = done)));
    const loading = useNormalListItemsStore.getState().refreshItems(3);
    // A search typed before the list has been read answers against no candidates: still loading.
    const typed = useNormalListItemsStore.getState().applyFilter(withText("a"));
    calls[0]!.answer(ok([]));
    await typed;
    expect(useNormalListItemsStore.getState().loaded).toBe(false);
    answer({ status: "ok", data: [] });
    await flush();
    expect(useNormalListItemsStore.getState()).toMatchObject({ loaded: false, _candidatesAnswered: true });
    calls[1]!.answer(ok([]));
    await loading;
    expect(useNormalListItemsStore.getState()).toMatchObject({ loaded: true, items: [] });

    // An error answer is an answer: the page shows its empty view instead of loading for ever.
    useNormalListItemsStore.setState(unloadedItemFields());
    vi.spyOn(commands, "getAllListItems").mockResolvedValueOnce({ status: "error", error: "disk" });
    await useNormalListItemsStore.getState().refreshItems(4);
    expect(useNormalListItemsStore.getState().loaded).toBe(true);
    // A call that fails outright is not: the screen shows the connection error, not "empty".
    useNormalListItemsStore.setState(unloadedItemFields());
    vi.spyOn(commands, "getAllListItems").mockRejectedValueOnce(new Error("Failed to fetch"));
    await useNormalListItemsStore.getState().refreshItems(4);
    expect(useNormalListItemsStore.getState().loaded).toBe(false);
  });

  it("an empty list sends an empty target set", async () => {
    const calls = holdFilterCalls();
    vi.spyOn(commands, "getAllListItems").mockResolvedValue({ status: "ok", data: [] });
    const done = useNormalListItemsStore.getState().refreshItems(5);
    await flush();
    expect(calls[0]!.targets).toEqual([]);
    calls[0]!.answer(ok([]));
    await done;
    expect(useNormalListItemsStore.getState().items).toEqual([]);
  });

  it("a smart list searches with its criteria, keeps them, and refreshes with them; without criteria it only logs", async () => {
    useSmartListItemsStore.setState({ criteria: null });
    await useSmartListItemsStore.getState().refreshItems();
    expect(console.error).toHaveBeenCalledWith("Unable to refresh items: criteria is null");

    const calls = holdFilterCalls();
    const search = vi
      .spyOn(commands, "searchItems")
      .mockResolvedValue({ status: "ok", data: [item("u2"), item("u3")] });
    const criteria = {
      text: null,
      categoryName: null,
      subcategoryName: null,
      ageRestriction: "Safe" as const,
      tags: ["t"],
    };
    const done = useSmartListItemsStore.getState().setCriteriaAndRefreshItems(criteria);
    await flush();
    expect(search).toHaveBeenCalledWith(criteriaFilter(criteria), "ImportedAt");
    expect(calls[0]!.targets).toEqual(["u2", "u3"]);
    calls[0]!.answer(ok(["u3"]));
    await done;
    expect(useSmartListItemsStore.getState().criteria).toEqual(criteria);
    expect(ids(useSmartListItemsStore.getState().items)).toEqual(["u3"]);
  });
});

describe("add-items-to-list dialog", () => {
  it("opening resets the filter and selection, keeps the excluded ids and drops them from the candidates", async () => {
    const calls = holdFilterCalls();
    vi.spyOn(commands, "getAllItems").mockResolvedValue({ status: "ok", data: library });
    useAddListItemDialogStore.setState({ selectedItemIds: ["u1"], filter: withText("a"), excludedItemIds: ["u2"] });
    useAddListItemDialogStore.getState().setOpen(true);
    expect(useAddListItemDialogStore.getState()).toMatchObject({
      open: true,
      loading: true,
      selectedItemIds: [],
      filter: defaultFilter(),
    });
    await flush();
    expect(calls[0]).toMatchObject({ sort: "ImportedAt", targets: null });
    calls[0]!.answer(ok(["u1", "u2", "u3"]));
    await flush();
    expect(ids(useAddListItemDialogStore.getState().filteredItems)).toEqual(["u1", "u3"]);
    expect(useAddListItemDialogStore.getState().loading).toBe(false);

    useAddListItemDialogStore.getState().setOpen(false);
    expect(useAddListItemDialogStore.getState().excludedItemIds).toEqual([]);
  });
});

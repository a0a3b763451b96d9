// The shape and the filter/sort algorithm shared by the three item-list stores. Filtering and
// ordering happen on the native side: a store asks for the ids that match a filter in ascending
// order of a key and maps them back onto the candidates it loaded. Descending order is the grid
// reversing the list, so flipping the direction alone costs no native call.
import type { StoreApi } from "zustand";

import { commands, type Item, type SearchItemsFilter, type SortOrder } from "../bindings";
import type { Result } from "../bindings/transport";

export const DEFAULT_FILTER: SearchItemsFilter = Object.freeze({
  text: null,
  main_category: null,
  sub_category: null,
  tag: null,
  age_restriction: null,
});

export function defaultFilter(): SearchItemsFilter {
  return { ...DEFAULT_FILTER };
}

/** True when every field of the filter is null (the default filter). */
export function filterIsEmpty(filter: SearchItemsFilter): boolean {
  return (
    filter.text === null &&
    filter.main_category === null &&
    filter.sub_category === null &&
    filter.tag === null &&
    filter.age_restriction === null
  );
}

/** For each id in order, the first candidate with that id; ids without one are dropped. */
export function resolveIds(ids: readonly string[], candidates: readonly Item[]): Item[] {
  const byId = new Map<string, Item>();
  for (const item of candidates) if (!byId.has(item.id)) byId.set(item.id, item);
  const out: Item[] = [];
  for (const id of ids) {
    const item = byId.get(id);
    if (item) out.push(item);
  }
  return out;
}

export type ItemListFields = {
  _unsortedAllItems: Item[];
  items: Item[];
  filter: SearchItemsFilter;
  invalidQueryText: boolean;
  sort: SortOrder;
  reverse: boolean;
  /** The text of a call that failed outright (the program stopped, the connection dropped);
   * null after any call answers. The screens show it with a way to retry. */
  connectionError: string | null;
  /** False until the store's read has answered and the grid holds what it answered: until then
   * the screens show their loading state, never their empty view. A refresh keeps it true. */
  loaded: boolean;
  /** The read has answered (its candidates are in); `loaded` follows once the filter has too. */
  _candidatesAnswered: boolean;
};

export type ItemListActions = {
  applyFilter: (filter: SearchItemsFilter) => Promise<void>;
  clearFilter: () => void;
  setSort: (sort: SortOrder, reverse: boolean) => Promise<void>;
};

/** Loads a store's candidates (see `itemListActions`). */
export type CandidateLoader<S> = <E>(
  load: () => Promise<Result<Item[], E>>,
  options?: {
    /** What of an error answer goes to the console (the error itself by default). */
    logged?: (error: E) => unknown;
    /** Fields stored together with the candidates. */
    with?: Partial<S>;
  },
) => Promise<void>;

export function initialItemListFields(): ItemListFields {
  return {
    _unsortedAllItems: [],
    items: [],
    filter: defaultFilter(),
    invalidQueryText: false,
    sort: "ImportedAt",
    reverse: true,
    connectionError: null,
    loaded: false,
    _candidatesAnswered: false,
  };
}

/** The fields that empty a store for a read to come: the screen shows its loading state again. */
export function unloadedItemFields(): Pick<
  ItemListFields,
  "_unsortedAllItems" | "items" | "loaded" | "_candidatesAnswered"
> {
  return { _unsortedAllItems: [], items: [], loaded: false, _candidatesAnswered: false };
}

/** `loaded` once a filter or sort answer (or its failure) lands after the read has answered. */
function settled(state: ItemListFields): Pick<ItemListFields, "loaded"> {
  return { loaded: state.loaded || state._candidatesAnswered };
}

type Options<S extends ItemListFields> = {
  /** The ids the filter command is limited to (null: the whole library). */
  targets: (state: S) => string[] | null;
  /** Extra fields stored with a successful filter answer (the home store's filterAppliedIds). */
  onFiltered?: (ids: string[]) => Partial<S>;
};

export function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/**
 * Filter and sort actions over a store. Answers are sequenced: one that arrives after a newer
 * filter or sort request was sent is dropped, so a slow answer to an earlier keystroke never
 * replaces the grid of a later one. A later request builds on the filter last asked for, even
 * while its answer is still on the way.
 */
export function itemListActions<S extends ItemListFields & ItemListActions>(
  set: StoreApi<S>["setState"],
  get: StoreApi<S>["getState"],
  options: Options<S>,
): ItemListActions & { wantedFilter: () => SearchItemsFilter; loadCandidates: CandidateLoader<S> } {
  let latest = 0;
  const loads = loadSequence();
  let wanted: SearchItemsFilter | null = null;
  const wantedFilter = () => wanted ?? get().filter;

  async function query(filter: SearchItemsFilter, sort: SortOrder) {
    const state = get();
    try {
      return await commands.getFilteredAndSortedItemIds(filter, sort, options.targets(state));
    } catch (error) {
      return { status: "thrown" as const, error: errorText(error) };
    }
  }

  // The failures that leave the store as it was, the same for a filter and a sort: a call that
  // failed outright is a connection error; a DatabaseError answer is logged, and being an answer
  // it clears the connection error. Null when handled here, else the answer to apply.
  function usable(answer: Awaited<ReturnType<typeof query>>) {
    if (answer.status === "thrown") {
      console.error(answer.error);
      set({ connectionError: answer.error, ...settled(get()) } as Partial<S>);
      return null;
    }
    if (answer.status === "error" && answer.error.type === "DatabaseError") {
      console.error(answer.error.data);
      set({ connectionError: null, ...settled(get()) } as Partial<S>);
      return null;
    }
    return answer;
  }

  function startFilter(filter: SearchItemsFilter) {
    const request = ++latest;
    wanted = filter;
    return { request, filter, answer: query(filter, get().sort) };
  }

  async function finishWhenLatest(started: ReturnType<typeof startFilter>) {
    const answer = await started.answer;
    if (started.request === latest) finishFilter(started.filter, answer);
  }

  // The answer to the filter asked for last: ids fill the list from the candidates.
  function finishFilter(filter: SearchItemsFilter, answer: Awaited<ReturnType<typeof query>>) {
    wanted = null;
    const result = usable(answer);
    if (!result) return;
    if (result.status === "error") {
      set({ filter, invalidQueryText: true, connectionError: null, ...settled(get()) } as Partial<S>);
      return;
    }
    set({
      filter,
      items: resolveIds(result.data, get()._unsortedAllItems),
      invalidQueryText: false,
      connectionError: null,
      ...settled(get()),
      ...options.onFiltered?.(result.data),
    } as Partial<S>);
  }

  return {
    wantedFilter,
    // Only the answer to the load asked for last is kept (a page left before its items arrived
    // never fills the next one). A call that fails outright is a connection error; an error
    // answer is logged and keeps the previous candidates; new candidates get the filter last
    // asked for.
    loadCandidates: async (load, loadOptions) => {
      const current = loads.start();
      // A filter over the whole library does not depend on the candidates: its ids are asked at
      // the same time, so the first screen waits for one round trip instead of two. They are
      // used only if no filter or sort was asked for meanwhile, and only with new candidates; a
      // filter already on its way is not superseded (it asked for the same filter).
      const early =
        options.targets(get()) === null
          ? { base: latest, filter: wantedFilter(), answer: query(wantedFilter(), get().sort) }
          : null;
      let result;
      try {
        result = await load();
      } catch (error) {
        if (!current()) return;
        console.error(error);
        set({ connectionError: errorText(error) } as Partial<S>);
        return;
      }
      if (!current()) return;
      if (result.status === "error") {
        // The read has answered: the screen shows what the store holds (empty on a first read).
        console.error(loadOptions?.logged ? loadOptions.logged(result.error) : result.error);
        set({ _candidatesAnswered: true, loaded: true } as Partial<S>);
        return;
      }
      set({ ...loadOptions?.with, _unsortedAllItems: result.data, _candidatesAnswered: true } as Partial<S>);
      if (early && early.base === latest) {
        const answer = await early.answer;
        if (!current()) return;
        if (early.base === latest) return finishFilter(early.filter, answer);
      }
      await get().applyFilter(wantedFilter());
    },
    applyFilter: (filter) => finishWhenLatest(startFilter(filter)),
    clearFilter: () => {
      // A filter still on its way would otherwise land over the cleared one.
      latest++;
      wanted = null;
      set({ filter: defaultFilter() } as Partial<S>);
    },
    setSort: async (sort, reverse) => {
      const state = get();
      if (sort === state.sort) {
        if (reverse !== state.reverse) set({ reverse } as Partial<S>);
        return;
      }
      const request = ++latest;
      const filter = wantedFilter();
      const answer = await query(filter, sort);
      if (request !== latest) return;
      wanted = null;
      const result = usable(answer);
      if (!result) return;
      if (result.status === "error") {
        set({ filter, sort, reverse, invalidQueryText: true, connectionError: null, ...settled(get()) } as Partial<S>);
        return;
      }
      set({
        filter,
        sort,
        reverse,
        items: resolveIds(result.data, get()._unsortedAllItems),
        invalidQueryText: false,
        connectionError: null,
        ...settled(get()),
      } as Partial<S>);
    },
  };
}

/** A counter of candidate loads: only the answer to the load asked for last is kept. */
export function loadSequence() {
  let latest = 0;
  return {
    start: () => {
      const mine = ++latest;
      return () => mine === latest;
    },
  };
}

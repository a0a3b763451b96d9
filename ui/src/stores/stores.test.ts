import { beforeEach, describe, expect, it } from "vitest";

import type { DirEntry, ImportItem, Item, Notification } from "../bindings";
import { useAddItemDialogStore } from "./add-item-dialog";
import { useAssetDialogStore } from "./asset-dialog";
import { mergeImportUpdates, useImportingItemsStore } from "./importing-items";
import { badgeCount, useNotificationStore } from "./notification";

function importItem(zindoItemId: number, progress: number | null = null): ImportItem {
  return {
    importIds: [zindoItemId * 10],
    zindoItemId,
    variationIds: [],
    name: `item ${zindoItemId}`,
    shopName: "shop",
    thumbnail: null,
    phase: "Downloading",
    progress,
    totalFiles: 1,
    downloadCompletedFiles: 0,
  };
}

const ids = (items: readonly ImportItem[]) => items.map((i) => [i.zindoItemId, i.progress]);

describe("mergeImportUpdates", () => {
  it.each([
    {
      name: "a new item goes first",
      current: [importItem(1)],
      updates: [importItem(2, 5)],
      want: [
        [2, 5],
        [1, null],
      ],
    },
    {
      name: "a shown item is replaced in place",
      current: [importItem(1), importItem(2)],
      updates: [importItem(2, 50)],
      want: [
        [1, null],
        [2, 50],
      ],
    },
    {
      name: "new items keep their given order before the shown ones",
      current: [importItem(1)],
      updates: [importItem(3, 1), importItem(1, 9), importItem(2, 2)],
      want: [
        [3, 1],
        [2, 2],
        [1, 9],
      ],
    },
    {
      name: "into an empty list",
      current: [],
      updates: [importItem(4), importItem(5)],
      want: [
        [4, null],
        [5, null],
      ],
    },
    { name: "no updates", current: [importItem(1)], updates: [], want: [[1, null]] },
    {
      name: "the last update of a shown item wins",
      current: [importItem(1)],
      updates: [importItem(1, 1), importItem(1, 2)],
      want: [[1, 2]],
    },
    {
      name: "a new item updated twice appears once, in its last state",
      current: [importItem(1)],
      updates: [importItem(2, 1), importItem(3, 1), importItem(2, 7)],
      want: [
        [2, 7],
        [3, 1],
        [1, null],
      ],
    },
  ])("$name", ({ current, updates, want }) => {
    expect(ids(mergeImportUpdates(current, updates))).toEqual(want);
  });

  it("a later update of a new item replaces it where it was put", () => {
    const store = useImportingItemsStore.getState();
    useImportingItemsStore.setState({ importingItems: [importItem(1)] });
    store.updateImportingItems([importItem(2, 10)]);
    store.updateImportingItems([importItem(2, 60)]);
    expect(ids(useImportingItemsStore.getState().importingItems)).toEqual([
      [2, 60],
      [1, null],
    ]);
  });

  it("deleting an id that is not shown changes nothing", () => {
    const list = [importItem(1), importItem(2)];
    useImportingItemsStore.setState({ importingItems: list });
    useImportingItemsStore.getState().deleteItemFromFrontend(3);
    expect(useImportingItemsStore.getState().importingItems).toBe(list);
    useImportingItemsStore.getState().deleteItemFromFrontend(1);
    expect(ids(useImportingItemsStore.getState().importingItems)).toEqual([[2, null]]);
  });
});

function notification(id: number, read: boolean): Notification {
  return { id, title: null, content: { type: "raw", data: "text" }, read, createdAt: "2025-01-01T00:00:00+09:00" };
}

describe("badge count", () => {
  it.each([
    { unread: 0, read: 0, readAmount: 0, update: false, want: 0 },
    { unread: 0, read: 0, readAmount: 0, update: true, want: 1 },
    { unread: 3, read: 2, readAmount: 0, update: false, want: 3 },
    { unread: 3, read: 0, readAmount: 1, update: true, want: 3 },
    { unread: 1, read: 0, readAmount: 4, update: false, want: 0 },
    { unread: 1, read: 0, readAmount: 4, update: true, want: 1 },
    { unread: 12, read: 0, readAmount: 0, update: false, want: 12 },
  ])("$unread unread, $readAmount marked here, update $update: $want", ({ unread, read, readAmount, update, want }) => {
    const list = [
      ...Array.from({ length: unread }, (_, i) => notification(i, false)),
      ...Array.from({ length: read }, (_, i) => notification(100 + i, true)),
    ];
    expect(badgeCount(list, readAmount, update)).toBe(want);
  });

  it("marking one read lowers the count and remembers it until the next refresh", () => {
    useNotificationStore.setState({ notifications: [notification(1, false), notification(2, false)], readAmount: 0 });
    useNotificationStore.getState().updateNewNotificationAmount();
    useNotificationStore.getState().markAsReadOne();
    expect(useNotificationStore.getState()).toMatchObject({ readAmount: 1, newNotificationAmount: 1 });
    useNotificationStore.getState().updateNewNotificationAmount();
    expect(useNotificationStore.getState().newNotificationAmount).toBe(1);
  });
});

describe("add-item dialog", () => {
  beforeEach(() => useAddItemDialogStore.setState({ open: false, tab: "mode-select" }));

  it.each([
    {
      name: "reopening after closing on a tab starts at the mode choice",
      steps: [true, "manual-input", false, true],
      want: { open: true, tab: "mode-select" },
    },
    {
      name: "opening again while open keeps the tab",
      steps: [true, "zindo-input", true],
      want: { open: true, tab: "zindo-input" },
    },
    {
      name: "closing keeps the tab until the next opening",
      steps: [true, "manual-input", false],
      want: { open: false, tab: "manual-input" },
    },
  ] as const)("$name", ({ steps, want }) => {
    const store = useAddItemDialogStore.getState();
    for (const step of steps) {
      if (typeof step === "boolean") store.setOpen(step);
      else store.setTab(step);
    }
    expect(useAddItemDialogStore.getState()).toMatchObject(want);
  });
});

describe("item dialog", () => {
  const entry: DirEntry = {
    name: "a.zip",
    extension: "zip",
    isDirectory: false,
    sizeInBytes: 3,
    updatedAt: "2025-01-01T00:00:00Z",
  };
  const item: Item = { id: "u1", displayName: "old", shopName: "shop", thumbnail: null, zindoItem: null };

  it("closing empties the selection, opening keeps it", () => {
    useAssetDialogStore.setState({ open: false, selectedEntries: [entry] });
    useAssetDialogStore.getState().setOpen(true);
    expect(useAssetDialogStore.getState().selectedEntries).toEqual([entry]);
    useAssetDialogStore.getState().setOpen(false);
    expect(useAssetDialogStore.getState()).toMatchObject({ open: false, selectedEntries: [] });
  });

  it.each([
    { shown: item, want: { ...item, displayName: "new" } },
    { shown: null, want: null },
  ])("renaming locally with $shown.id shown", ({ shown, want }) => {
    useAssetDialogStore.setState({ item: shown });
    useAssetDialogStore.getState().updateItemNameLocally("new");
    expect(useAssetDialogStore.getState().item).toEqual(want);
    expect(item.displayName).toBe("old");
  });
});

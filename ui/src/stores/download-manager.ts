// `useDownloadManagerStore`: the download-manager sheet, the finished imports and the
// skip-download switch.
import { create } from "zustand";

import { commands, type ImportCompletedItem } from "../bindings";

export type { ImportCompletedItem };

type DownloadManagerState = {
  open: boolean;
  setOpen: (open: boolean) => void;
  skipFileDownload: boolean;
  setSkipFileDownload: (skip: boolean) => Promise<void>;
  importCompletedItems: ImportCompletedItem[];
  refreshImportedItems: () => Promise<void>;
};

export const useDownloadManagerStore = create<DownloadManagerState>()((set, get) => ({
  open: false,
  setOpen: (open) => {
    set({ open });
    if (open) void get().refreshImportedItems();
  },
  skipFileDownload: false,
  setSkipFileDownload: async (skip) => {
    const result = await commands.setSkipFileDownloadState(skip);
    if (result.status === "error") {
      console.error(result.error);
      return;
    }
    set({ skipFileDownload: skip });
  },
  importCompletedItems: [],
  refreshImportedItems: async () => {
    const result = await commands.getImportedItemsFromDownloadManager();
    if (result.status === "error") {
      console.error(result.error);
      return;
    }
    set({ importCompletedItems: result.data });
  },
}));

/** Start-up read of the switch: a failure keeps it off. */
export async function loadSkipFileDownloadState(): Promise<void> {
  const result = await commands.getSkipFileDownloadState();
  if (result.status === "error") {
    console.error(result.error);
    return;
  }
  useDownloadManagerStore.setState({ skipFileDownload: result.data });
}

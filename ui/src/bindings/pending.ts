// Commands this interface already calls whose native side lands with later work. Until it does,
// each answers {status: "error", error: "Command <name> not found"} from the dispatcher, which
// every caller already handles as a failed call. A generated binding of the same name replaces
// its entry here (index.ts); the unit tests list the entries that have become stale so they are
// deleted, which leaves `commands` wholly generated.
import type { ImportItem, Thumbnail } from "./generated";
import { invoke, type Result } from "./transport";

/** A finished import as the download manager keeps it (its native record lands with the import pipeline). */
export type PendingImportCompletedItem = {
  zindoItemId: number;
  name: string;
  shopName: string;
  thumbnail: Thumbnail | null;
  downloaded: boolean;
};

export const pendingCommands = {
  getImportingItems(): Promise<Result<ImportItem[], string>> {
    return invoke("get_importing_items", {});
  },
  getSkipFileDownloadState(): Promise<Result<boolean, string>> {
    return invoke("get_skip_file_download_state", {});
  },
  setSkipFileDownloadState(skipFileDownload: boolean): Promise<Result<null, string>> {
    return invoke("set_skip_file_download_state", { skipFileDownload });
  },
  getImportedItemsFromDownloadManager(): Promise<Result<PendingImportCompletedItem[], string>> {
    return invoke("get_imported_items_from_download_manager", {});
  },
};

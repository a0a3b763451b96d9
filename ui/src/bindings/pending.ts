// Commands this interface already calls whose native side lands with later work. Until it does,
// each answers {status: "error", error: "Command <name> not found"} from the dispatcher, which
// every caller already handles as a failed call. A generated binding of the same name replaces
// its entry here (index.ts); the unit tests list the entries that have become stale so they are
// deleted, which leaves `commands` wholly generated.
import type { ImportCompletedItem, Notification, Preference } from "./generated";
import { invoke, type Result } from "./transport";

/** The generated record under its earlier name, for the stores that still import it from here. */
export type PendingImportCompletedItem = ImportCompletedItem;

export const pendingCommands = {
  requiresInitialSetup(): Promise<Result<boolean, string>> {
    return invoke("requires_initial_setup", {});
  },
  getPreference(): Promise<Result<Preference, string>> {
    return invoke("get_preference", {});
  },
  setPreference(preference: Preference): Promise<Result<null, string>> {
    return invoke("set_preference", { preference });
  },
  getNotifications(): Promise<Result<Notification[], string>> {
    return invoke("get_notifications", {});
  },
  checkForUpdate(): Promise<Result<boolean, string>> {
    return invoke("check_for_update", {});
  },
};

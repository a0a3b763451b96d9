// Commands this interface already calls whose native side lands with later work. Until it does,
// each answers {status: "error", error: "Command <name> not found"} from the dispatcher, which
// every caller already handles as a failed call. A generated binding of the same name replaces
// its entry here (index.ts); the unit tests list the entries that have become stale so they are
// deleted, which leaves `commands` wholly generated.
import type { ImportCompletedItem } from "./generated";

/** The generated record under its earlier name, for the stores that still import it from here. */
export type PendingImportCompletedItem = ImportCompletedItem;

export const pendingCommands = {};

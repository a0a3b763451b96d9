// The interface's only way to the native side: `commands` and `events`, with the record types.
import { commands as generatedCommands, events } from "./generated";
import { pendingCommands } from "./pending";

export * from "./generated";
export type { EventCallback, EventRecord, TypedEvent, UnlistenFn } from "./transport";

type Generated = typeof generatedCommands;
type Commands = Generated & Omit<typeof pendingCommands, keyof Generated>;

/** One function per command; a generated binding always wins over a pending one. */
export const commands: Commands = { ...pendingCommands, ...generatedCommands };
export { events };

// The interface's only way to the native side: `commands` and `events`, with the record types.
export * from "./generated";
export type { EventCallback, EventRecord, TypedEvent, UnlistenFn } from "./transport";

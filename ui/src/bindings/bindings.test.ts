import { describe, expect, it } from "vitest";

import { commands, events } from "./index";
import { commands as generated } from "./generated";
import { pendingCommands } from "./pending";

describe("bindings", () => {
  it("pending entries are only those the native side has not registered yet", () => {
    const stale = Object.keys(pendingCommands).filter((name) => name in generated);
    expect(stale, "delete these from src/bindings/pending.ts: their generated bindings exist").toEqual([]);
  });

  it("a generated binding wins over a pending one of the same name", () => {
    for (const name of Object.keys(generated))
      expect(commands[name as keyof typeof commands]).toBe(generated[name as keyof typeof generated]);
  });

  it("the nine typed events have their keys", () => {
    expect(Object.keys(events)).toEqual([
      "importFailedEvent",
      "importItemNotSupportedEvent",
      "importProgressEvent",
      "importQueueFullEvent",
      "importStartedEvent",
      "newNotificationEvent",
      "progressEvent",
      "taskStatusChanged",
      "updateProgress",
    ]);
  });
});

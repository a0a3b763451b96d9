import { describe, expect, it } from "vitest";

import { events } from "./index";

describe("bindings", () => {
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

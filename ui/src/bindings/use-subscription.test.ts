// The life of one subscription: its unsubscribe function may arrive before or after the end.
import { afterEach, describe, expect, it, vi } from "vitest";

import { subscription } from "./use-subscription";

afterEach(() => vi.restoreAllMocks());

/** A subscription whose unsubscribe function arrives when the test says so. */
function heldSubscribe() {
  const held = { unlistened: 0, isDisposed: () => false, arrive: () => {} };
  const subscribe = (isDisposed: () => boolean) =>
    new Promise<() => void>((resolve) => {
      held.isDisposed = isDisposed;
      held.arrive = () => resolve(() => held.unlistened++);
    });
  return { held, subscribe };
}
const settle = () => new Promise((done) => setTimeout(done, 0));

describe("subscription", () => {
  it.each([
    { order: ["arrive", "end"], unlistened: 1 },
    { order: ["end", "arrive"], unlistened: 1 },
    { order: ["arrive"], unlistened: 0 },
    { order: ["end"], unlistened: 0 },
  ])("$order ends the native subscription $unlistened time(s)", async ({ order, unlistened }) => {
    const { held, subscribe } = heldSubscribe();
    const end = subscription(subscribe, "Failed to listen:");
    for (const step of order) {
      if (step === "arrive") held.arrive();
      else end();
      await settle();
    }
    expect(held.unlistened).toBe(unlistened);
    expect(held.isDisposed()).toBe(order.includes("end"));
  });

  it("a failed subscription is written to the console after its text, and ending it is harmless", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const cause = new Error("no channel");
    const end = subscription(() => Promise.reject(cause), "Failed to listen import failed event:");
    await settle();
    expect(error).toHaveBeenCalledWith("Failed to listen import failed event:", cause);
    expect(() => end()).not.toThrow();
  });
});

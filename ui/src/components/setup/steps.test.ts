import { describe, expect, it } from "vitest";

import { endTransition, initialStepState, paneDisplay, requestStep } from "./steps";

describe("the wizard's step controller", () => {
  it("slides forward and back, and ignores a request while a transition runs", () => {
    const forward = requestStep(initialStepState, "languageAndTheme");
    expect(forward).toEqual({ current: "languageAndTheme", previous: "welcome", transitioning: true, forward: true });
    // A second quick click (Next then Back within 400 ms) changes nothing.
    expect(requestStep(forward, "welcome")).toBe(forward);
    const settled = endTransition(forward);
    expect(settled).toEqual({ current: "languageAndTheme", previous: null, transitioning: false, forward: true });
    const back = requestStep(settled, "welcome");
    expect(back.forward).toBe(false);
    expect(requestStep(settled, "languageAndTheme")).toBe(settled);
  });

  it.each([
    ["welcome", { shown: true, overlay: true, animation: "tab-slide-out-left 0.4s ease forwards" }],
    ["languageAndTheme", { shown: true, overlay: false, animation: "tab-slide-in-right 0.4s ease forwards" }],
    ["complete", { shown: false, overlay: false, animation: undefined }],
  ] as const)("during a forward slide the %s pane is shown as %o", (step, expected) => {
    expect(paneDisplay(requestStep(initialStepState, "languageAndTheme"), step)).toEqual(expected);
  });

  it("going back uses the mirrored animations; a settled pane has none", () => {
    const back = requestStep(endTransition(requestStep(initialStepState, "itemPathSelect")), "languageAndTheme");
    expect(paneDisplay(back, "itemPathSelect").animation).toBe("tab-slide-out-right 0.4s ease forwards");
    expect(paneDisplay(back, "languageAndTheme").animation).toBe("tab-slide-in-left 0.4s ease forwards");
    expect(paneDisplay(endTransition(back), "languageAndTheme")).toEqual({
      shown: true,
      overlay: false,
      animation: undefined,
    });
  });
});

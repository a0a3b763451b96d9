import { describe, expect, it, vi } from "vitest";

import { launchPageTitle, useAnalyticsStore } from "./store";

describe("analytics", () => {
  it("titles the launch page view with the version", () => {
    expect(launchPageTitle("0.2.0")).toBe("App Launch (v0.2.0)");
  });

  it("without a measurement id nothing is loaded and it stays uninitialised", () => {
    const log = vi.spyOn(console, "log").mockImplementation(() => {});
    useAnalyticsStore.getState().initialize();
    expect(useAnalyticsStore.getState().isInitialized).toBe(false);
    expect(log).toHaveBeenCalledWith("Invalid Google Analytics Measurement ID:", "");
    log.mockRestore();
  });
});

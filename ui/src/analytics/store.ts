// `useAnalyticsStore`: the one launch page view of a run. Without a measurement id nothing is
// loaded and nothing is sent.
import { create } from "zustand";

import { getVersion } from "../bindings/framework";
import { ANALYTICS_MEASUREMENT_ID } from "../settings";

type AnalyticsState = {
  isInitialized: boolean;
  initialize: () => void;
};

export function launchPageTitle(version: string): string {
  return `App Launch (v${version})`;
}

export const useAnalyticsStore = create<AnalyticsState>()((set, get) => ({
  isInitialized: false,
  initialize: () => {
    if (get().isInitialized) return;
    const id = ANALYTICS_MEASUREMENT_ID;
    if (!id.startsWith("G-")) {
      console.log("Invalid Google Analytics Measurement ID:", id);
      return;
    }
    set({ isInitialized: true });
    // The client (and the service's tag script it loads) is fetched only when analytics is on.
    void import("react-ga4").then(async ({ default: ReactGA }) => {
      ReactGA.initialize(id);
      const version = await getVersion();
      if (version.status === "error") {
        console.error(version.error);
        return;
      }
      ReactGA.send({ hitType: "pageview", page: "/", title: launchPageTitle(version.data) });
    });
  },
}));

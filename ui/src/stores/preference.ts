// `usePreferenceStore`: the stored preference as the interface knows it.
import { create } from "zustand";

import { commands, type Preference } from "../bindings";

type PreferenceState = {
  preference: Preference | null;
  fetchPreference: () => Promise<void>;
  /** Saves the whole record; answers whether it was stored (only then does the store keep it). */
  savePreference: (preference: Preference) => Promise<boolean>;
};

export const usePreferenceStore = create<PreferenceState>()((set) => ({
  preference: null,
  fetchPreference: async () => {
    const result = await commands.getPreference();
    if (result.status === "error") {
      console.error(result.error);
      return;
    }
    set({ preference: result.data });
  },
  savePreference: async (preference) => {
    const result = await commands.setPreference(preference);
    if (result.status === "error") {
      console.error(result.error);
      return false;
    }
    set({ preference });
    return true;
  },
}));

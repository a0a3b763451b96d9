// `useAddItemDialogStore`: the add-item dialog and its tab.
import { create } from "zustand";

export type AddItemTab = "mode-select" | "zindo-input" | "manual-input";

type AddItemDialogState = {
  open: boolean;
  tab: AddItemTab;
  setOpen: (open: boolean) => void;
  setTab: (tab: AddItemTab) => void;
};

export const useAddItemDialogStore = create<AddItemDialogState>()((set, get) => ({
  open: false,
  tab: "mode-select",
  // An open dialog keeps its tab; one that is closed starts over on the mode choice.
  setOpen: (open) => set(get().open ? { open } : { open, tab: "mode-select" }),
  setTab: (tab) => set({ tab }),
}));

// The item dialog as the root layout mounts it (dialog, toasts, drag-and-drop bridge last), with
// a handle for the browser tests to open an item and switch the language, as a card click and
// the preference screen do in the program.
import "./harness.css";

import { createRoot } from "react-dom/client";
import { Toaster } from "sonner";

import { DragDropBridge } from "../../src/components/drag-drop/DragDropBridge";
import { AssetDialog } from "../../src/components/item-dialog/AssetDialog";
import { useI18nStore } from "../../src/i18n/store";
import { useAssetDialogStore } from "../../src/stores/asset-dialog";

const handle = {
  open: (id: string) => useAssetDialogStore.getState().openAssetDialog(id),
  setLanguage: (language: string) => useI18nStore.getState().setLanguage(language),
  workingDir: () => useAssetDialogStore.getState().workingDir,
  setListId: (listId: number | null) => useAssetDialogStore.getState().setListId(listId),
};
declare global {
  interface Window {
    dialog: typeof handle;
  }
}
window.dialog = handle;

createRoot(document.getElementById("root")!).render(
  <>
    <AssetDialog />
    <Toaster position="bottom-right" />
    <DragDropBridge />
  </>,
);
document.title = "ready";

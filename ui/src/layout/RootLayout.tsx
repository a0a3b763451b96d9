// Everything that stays mounted whatever the route: the theme, the sidebar around the current
// screen, and the toasts. The sheet, global dialogs and listeners join this list as they land.
import { Outlet } from "@tanstack/react-router";
import { Toaster } from "sonner";

import { AddItemDialog } from "../components/add-item/AddItemDialog";
import { DragDropBridge } from "../components/drag-drop/DragDropBridge";
import { DownloadManagerSheet } from "../components/import/DownloadManagerSheet";
import {
  ImportFailedListener,
  ImportProgressListener,
  ImportStartedListener,
  NewNotificationListener,
} from "../components/import/ImportListeners";
import { ImportItemNotSupportedDialog, ImportQueueFullDialog } from "../components/import/ImportNoticeDialogs";
import { TosNavBar } from "../components/terms/TosNavBar";
import { AssetDialog } from "../components/item-dialog/AssetDialog";

import { PreferenceThemeProvider } from "./PreferenceThemeProvider";
import { SidebarLayout } from "./SidebarLayout";

export function RootLayout() {
  return (
    <PreferenceThemeProvider>
      <SidebarLayout>
        <TosNavBar>
          <Outlet />
        </TosNavBar>
      </SidebarLayout>
      <AssetDialog />
      {/* import flow */}
      <AddItemDialog />
      <DownloadManagerSheet />
      <ImportQueueFullDialog />
      <ImportItemNotSupportedDialog />
      <ImportFailedListener />
      <ImportProgressListener />
      <ImportStartedListener />
      <NewNotificationListener />
      <Toaster
        position="bottom-right"
        toastOptions={{
          style: {
            background: "var(--popover)",
            color: "var(--popover-foreground)",
            borderColor: "var(--border)",
          },
        }}
      />
      <DragDropBridge />
    </PreferenceThemeProvider>
  );
}

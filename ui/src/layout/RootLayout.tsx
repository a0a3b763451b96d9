// Everything that stays mounted whatever the route: the theme, the sidebar around the current
// screen, and the toasts. The sheet, global dialogs and listeners join this list as they land.
import { Outlet } from "@tanstack/react-router";
import { Toaster } from "sonner";

import { DragDropBridge } from "../components/drag-drop/DragDropBridge";
import { AssetDialog } from "../components/item-dialog/AssetDialog";

import { PreferenceThemeProvider } from "./PreferenceThemeProvider";
import { SidebarLayout } from "./SidebarLayout";

export function RootLayout() {
  return (
    <PreferenceThemeProvider>
      <SidebarLayout>
        <Outlet />
      </SidebarLayout>
      <AssetDialog />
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

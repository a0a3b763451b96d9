// Which sidebar button a path belongs to.
export type SidebarPage = "top" | "list" | "notification" | "preference" | "setup";

export function sidebarPage(path: string): SidebarPage | null {
  if (path === "/") return "top";
  if (path === "/list" || path.startsWith("/normal-list/") || path.startsWith("/smart-list/")) return "list";
  if (path === "/preference" || path === "/attribution") return "preference";
  if (path === "/notification") return "notification";
  if (path === "/setup") return "setup";
  return null;
}

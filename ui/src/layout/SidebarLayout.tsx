// The fixed column of navigation buttons on the left and the content area beside it.
import { Link, useRouterState } from "@tanstack/react-router";
import { Bell, House, Library, List, Settings, type LucideIcon } from "lucide-react";
import type { MouseEvent, ReactNode } from "react";

import { openUrl } from "../bindings/framework";
import { cn } from "../components/ui/cn";
import { Tooltip, TooltipContent, TooltipProvider, TooltipTrigger } from "../components/ui/tooltip";
import { useI18nStore } from "../i18n/store";
import { ZINDO_LIBRARY_URL } from "../settings";
import { useNotificationStore } from "../stores/notification";
import { sidebarPage, type SidebarPage } from "./sidebar-page";

const buttonClass =
  "relative flex h-16 w-full flex-col items-center justify-center gap-1 text-sidebar-foreground hover:bg-sidebar-accent hover:text-sidebar-accent-foreground";
const markedClass =
  "border-l-4 border-primary shadow-md bg-primary/10 hover:bg-primary/15 dark:bg-primary/20 dark:hover:bg-primary/30";

function ButtonFace({ icon: Icon, label, badge }: { icon: LucideIcon; label: string; badge?: number }) {
  return (
    <>
      <span className="relative">
        <Icon className="size-5" aria-hidden />
        {badge !== undefined && badge > 0 && (
          <span
            data-testid="notification-badge"
            className="absolute -top-2 -right-3 flex size-5 items-center justify-center rounded-full bg-primary text-xs text-white"
          >
            {badge}
          </span>
        )}
      </span>
      <span className="text-xs text-muted-foreground">{label}</span>
    </>
  );
}

function NavButton(props: {
  to: string;
  page: SidebarPage;
  current: SidebarPage | null;
  icon: LucideIcon;
  label: string;
  badge?: number;
}) {
  const marked = props.page === props.current;
  return (
    <Link to={props.to} className={cn(buttonClass, marked && markedClass)} aria-current={marked ? "page" : undefined}>
      <ButtonFace icon={props.icon} label={props.label} badge={props.badge} />
    </Link>
  );
}

function openLibrary(event: MouseEvent) {
  event.preventDefault();
  void openUrl(ZINDO_LIBRARY_URL).then((result) => {
    if (result.status === "error") console.error(result.error);
  });
}

export function SidebarLayout({ children }: { children: ReactNode }) {
  const path = useRouterState({ select: (state) => state.location.pathname });
  const current = sidebarPage(path);
  const sidebar = useI18nStore((state) => state.i18n.sidebar);
  const badge = useNotificationStore((state) => state.newNotificationAmount);
  const hidden = current === "setup";
  return (
    <div className="flex h-full w-full">
      <nav
        aria-label="sidebar"
        data-hidden={hidden}
        className={cn(
          "flex h-full w-[4.5rem] shrink-0 flex-col border-r-2 border-sidebar-border bg-sidebar transition-transform duration-500 ease-in-out",
          hidden && "-translate-x-full",
        )}
      >
        <NavButton to="/" page="top" current={current} icon={House} label={sidebar.home} />
        <NavButton to="/list" page="list" current={current} icon={List} label={sidebar.list} />
        <NavButton
          to="/notification"
          page="notification"
          current={current}
          icon={Bell}
          label={sidebar.notification}
          badge={badge}
        />
        <div className="flex-1" />
        <TooltipProvider delayDuration={0}>
          <Tooltip>
            <TooltipTrigger asChild>
              <a href={ZINDO_LIBRARY_URL} onClick={openLibrary} className={buttonClass}>
                <ButtonFace icon={Library} label={sidebar.library.self} />
              </a>
            </TooltipTrigger>
            <TooltipContent side="right">{sidebar.library.tooltip}</TooltipContent>
          </Tooltip>
        </TooltipProvider>
        <NavButton to="/preference" page="preference" current={current} icon={Settings} label={sidebar.preference} />
      </nav>
      <main className="h-full min-w-0 flex-1 overflow-auto">{children}</main>
    </div>
  );
}

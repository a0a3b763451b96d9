// The route tree: eight screens under one root layout, each screen a module of its own that is
// loaded the first time its route is entered.
import { createRootRoute, createRoute, createRouter, lazyRouteComponent, redirect } from "@tanstack/react-router";

import { commands } from "./bindings";
import { RouteLoadFailed } from "./components/LoadFailed";
import { RootLayout } from "./layout/RootLayout";
import { useItemsStore } from "./stores/items";

export const RootRoute = createRootRoute({ component: RootLayout });

/** A first run (the native side says set-up is needed) goes to the wizard; a failed check shows home. */
export async function firstRunRedirect(
  check: ReturnType<typeof commands.requiresInitialSetup> = commands.requiresInitialSetup(),
): Promise<void> {
  const result = await check;
  if (result.status === "error") {
    console.error(result.error);
    return;
  }
  if (result.data) throw redirect({ to: "/setup" });
}

const homeScreen = () => import("./routes/home");

// What the page's start asked for "/" before the router had rendered, taken by the first entry.
let startedHome: { check: ReturnType<typeof commands.requiresInitialSetup> } | null = null;

/**
 * A page that opens on "/" starts the home screen's reads and its module while its main module
 * runs: the router enters the route only after the layout's first render, which takes a while
 * in the window's engine. The first entry to "/" then uses them instead of asking again.
 */
export function startHomeScreenEarly(path: string): void {
  if (path !== "/" || startedHome) return;
  void useItemsStore.getState().refreshItems();
  startedHome = { check: commands.requiresInitialSetup() };
  // A module that fails to load is the route's to report (with its retry), when it asks again.
  homeScreen().catch(() => {});
}

export const IndexRoute = createRoute({
  getParentRoute: () => RootRoute,
  path: "/",
  // The library is read from the moment the route is entered, beside the first-run check and the
  // screen's module, rather than once the screen has mounted: at 10,000 items the read is the
  // longest wait of the first screen. The screen shows its skeletons until it has answered.
  loader: () => {
    const started = startedHome;
    startedHome = null;
    if (started) return firstRunRedirect(started.check);
    void useItemsStore.getState().refreshItems();
    return firstRunRedirect();
  },
  // No cached answer: the check runs on every entry to "/".
  staleTime: 0,
  gcTime: 0,
  component: lazyRouteComponent(homeScreen, "HomeScreen"),
});

export const AttributionRoute = createRoute({
  getParentRoute: () => RootRoute,
  path: "/attribution",
  component: lazyRouteComponent(() => import("./routes/attribution"), "AttributionScreen"),
});

export const ListRoute = createRoute({
  getParentRoute: () => RootRoute,
  path: "/list",
  component: lazyRouteComponent(() => import("./routes/list"), "ListScreen"),
});

export const NotificationRoute = createRoute({
  getParentRoute: () => RootRoute,
  path: "/notification",
  component: lazyRouteComponent(() => import("./routes/notification"), "NotificationScreen"),
});

export const PreferenceRoute = createRoute({
  getParentRoute: () => RootRoute,
  path: "/preference",
  component: lazyRouteComponent(() => import("./routes/preference"), "PreferenceScreen"),
});

export const SetupRoute = createRoute({
  getParentRoute: () => RootRoute,
  path: "/setup",
  component: lazyRouteComponent(() => import("./routes/setup"), "SetupScreen"),
});

export const NormalListListIdRoute = createRoute({
  getParentRoute: () => RootRoute,
  path: "/normal-list/$listId",
  component: lazyRouteComponent(() => import("./routes/normal-list"), "NormalListScreen"),
});

export const SmartListListIdRoute = createRoute({
  getParentRoute: () => RootRoute,
  path: "/smart-list/$listId",
  component: lazyRouteComponent(() => import("./routes/smart-list"), "SmartListScreen"),
});

const routeTree = RootRoute.addChildren([
  IndexRoute,
  AttributionRoute,
  ListRoute,
  NotificationRoute,
  PreferenceRoute,
  SetupRoute,
  NormalListListIdRoute,
  SmartListListIdRoute,
]);

export function buildRouter() {
  return createRouter({
    routeTree,
    // The layout paints at once; a screen whose module or loader is still on its way leaves the
    // content area empty meanwhile instead of holding back the whole page.
    defaultPendingMs: 0,
    defaultPendingMinMs: 0,
    defaultPendingComponent: () => null,
    // A screen that failed to load or to draw shows a message with a retry inside the layout.
    defaultErrorComponent: RouteLoadFailed,
  });
}

declare module "@tanstack/react-router" {
  interface Register {
    router: ReturnType<typeof buildRouter>;
  }
}

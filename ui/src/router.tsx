// The route tree: eight screens under one root layout, each screen a module of its own that is
// loaded the first time its route is entered.
import { createRootRoute, createRoute, createRouter, lazyRouteComponent, redirect } from "@tanstack/react-router";

import { commands } from "./bindings";
import { RouteLoadFailed } from "./components/LoadFailed";
import { RootLayout } from "./layout/RootLayout";
import { HomeScreen } from "./routes/home";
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

// What the page's start asked for "/" before the router had rendered, taken by the first entry.
let startedHome: { check: ReturnType<typeof commands.requiresInitialSetup> } | null = null;

/**
 * A page that opens on "/" starts the home screen's reads while its main module runs: the router
 * enters the route only after the layout's first render, which takes a while in the window's
 * engine. The first entry to "/" then uses them instead of asking again.
 */
export function startHomeScreenEarly(path: string): void {
  if (path !== "/" || startedHome) return;
  // The check first: its small answer lets the route in while the library is still on its way.
  startedHome = { check: commands.requiresInitialSetup() };
  void useItemsStore.getState().refreshItems();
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
    const check = commands.requiresInitialSetup();
    void useItemsStore.getState().refreshItems();
    return firstRunRedirect(check);
  },
  // No cached answer: the check runs on every entry to "/".
  staleTime: 0,
  gcTime: 0,
  // Part of the main module, not a chunk of its own: the first screen of almost every start, and
  // a chunk asked for from the window's app scheme arrives only after the library's answer.
  component: HomeScreen,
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

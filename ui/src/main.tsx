// The interface's entry: the start-up reads (the home screen's among them), then the router on the "root" element.
import { RouterProvider } from "@tanstack/react-router";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";

import { prefetchThumbnailsFolder } from "./components/item-grid/thumbnail-source";
import { buildRouter, startHomeScreenEarly } from "./router";
import { startStores } from "./stores/startup";
import "./styles.css";

// Serve mode: the first load's "?token=" has set the session cookie; keep it out of the history.
const url = new URL(window.location.href);
if (url.searchParams.has("token")) {
  url.searchParams.delete("token");
  window.history.replaceState(window.history.state, "", url.pathname + url.search + url.hash);
}

// The small reads go first: the window's bridge hands answers over in turn, and one behind the
// library's (the largest by far) would wait for it. The preference (theme, language), the first-run
// check that lets the home route in, and the thumbnails folder then arrive while the library is
// still on its way, and the cards are drawn with their pictures in their first render.
void startStores();
prefetchThumbnailsFolder();
startHomeScreenEarly(window.location.pathname);
const router = buildRouter();

const root = document.getElementById("root");
if (root && !root.hasChildNodes()) {
  createRoot(root).render(
    <StrictMode>
      <RouterProvider router={router} />
    </StrictMode>,
  );
}

// The interface's entry: the start-up reads (the home screen's among them), then the router on the "root" element.
import { RouterProvider } from "@tanstack/react-router";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";

import { buildRouter, startHomeScreenEarly } from "./router";
import { startStores } from "./stores/startup";
import "./styles.css";

// Serve mode: the first load's "?token=" has set the session cookie; keep it out of the history.
const url = new URL(window.location.href);
if (url.searchParams.has("token")) {
  url.searchParams.delete("token");
  window.history.replaceState(window.history.state, "", url.pathname + url.search + url.hash);
}

startHomeScreenEarly(window.location.pathname);
void startStores();
const router = buildRouter();

const root = document.getElementById("root");
if (root && !root.hasChildNodes()) {
  createRoot(root).render(
    <StrictMode>
      <RouterProvider router={router} />
    </StrictMode>,
  );
}

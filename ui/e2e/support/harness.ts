// Builds the bindings harness page (once per run) into test-results/harness.
import { resolve } from "node:path";
import { build } from "vite";

const ui = resolve(import.meta.dirname, "../..");
export const HARNESS_DIR = resolve(ui, "test-results/harness");
export const DIST_DIR = resolve(ui, "dist");
export const SCREENSHOT_DIR = resolve(ui, "test-results/screenshots");

export async function buildHarness(): Promise<string> {
  await build({
    configFile: false,
    root: resolve(ui, "e2e/harness"),
    logLevel: "warn",
    build: { outDir: HARNESS_DIR, emptyOutDir: true, sourcemap: false },
  });
  return HARNESS_DIR;
}

export const DIALOG_HARNESS_DIR = resolve(ui, "test-results/dialog-harness");

/** Builds the item-dialog page with the interface's own build settings (styles, lazy chunks, the
 * generated environment map). */
export async function buildDialogHarness(): Promise<string> {
  await build({
    configFile: resolve(ui, "vite.config.ts"),
    root: resolve(ui, "e2e/dialog-harness"),
    logLevel: "warn",
    build: { outDir: DIALOG_HARNESS_DIR, emptyOutDir: true, sourcemap: false },
  });
  return DIALOG_HARNESS_DIR;
}

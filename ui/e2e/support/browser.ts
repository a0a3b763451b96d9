// Headless Chromium from the system (never a downloaded one), with a new empty profile per run
// and its background traffic off.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium, type BrowserContext } from "playwright-core";

import { budget, HANG_BUDGET } from "./budget";

export const CHROMIUM_ARGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

export type Browser = { context: BrowserContext; close: () => Promise<void> };

export async function launchBrowser(options: { colorScheme?: "light" | "dark" } = {}): Promise<Browser> {
  const profile = mkdtempSync(join(tmpdir(), "quorvel-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: CHROMIUM_ARGS,
    viewport: { width: 1024, height: 700 },
    colorScheme: options.colorScheme ?? "light",
    timeout: budget(HANG_BUDGET),
  });
  // Every wait of a page (a locator's action or waitFor, a navigation) waits for what it names
  // up to the hang budget, not Playwright's 30 s.
  context.setDefaultTimeout(budget(HANG_BUDGET));
  return {
    context,
    close: async () => {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

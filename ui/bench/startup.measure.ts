// First contentful paint of "/" in headless Chromium against serve mode, and the main chunk's
// size after compression (brotli at the quality the asset table uses, and gzip for reference).
// Run with `npm run bench` (pinned to two cores); QUORVEL_BINARY picks the program.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { brotliCompressSync, constants, gzipSync } from "node:zlib";
import { afterAll, beforeAll, it } from "vitest";

import { launchBrowser, type Browser } from "../e2e/support/browser";
import { DIST_DIR } from "../e2e/support/harness";
import { startSession, type Session } from "../e2e/support/session";

const RUNS = 15;
let browser: Browser;
let session: Session;

beforeAll(async () => {
  browser = await launchBrowser();
  session = await startSession(DIST_DIR);
});
afterAll(async () => {
  await browser?.close();
  await session?.stop();
});

const median = (values: number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
};

it("main chunk size", () => {
  const html = readFileSync(join(DIST_DIR, "index.html"), "utf8");
  const main = /<script type="module" crossorigin src="\/(assets\/[^"]+\.js)"/.exec(html)?.[1];
  if (!main) throw new Error("index.html names no main module");
  const bytes = readFileSync(join(DIST_DIR, main));
  const brotli = brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
  console.info(
    `main chunk ${main}: ${bytes.length} bytes, brotli ${brotli} bytes (${(brotli / 1024).toFixed(1)} KiB), gzip ${gzipSync(bytes, { level: 9 }).length} bytes; goal < 200 KB compressed`,
  );
});

it("first contentful paint of /", async () => {
  const paints: number[] = [];
  const scripts: number[] = [];
  // One warm-up load, then fresh pages (the program answers with no-store, so nothing is cached).
  for (let run = 0; run <= RUNS; run++) {
    const page = await browser.context.newPage();
    await page.goto(session.url("/"));
    const [fcp, loaded] = await page.evaluate(
      () =>
        new Promise<[number, number]>((done) => {
          new PerformanceObserver((list) => {
            const entry = list.getEntriesByName("first-contentful-paint")[0];
            const navigation = performance.getEntriesByType("navigation")[0] as PerformanceNavigationTiming | undefined;
            if (entry) done([entry.startTime, navigation?.domContentLoadedEventEnd ?? 0]);
          }).observe({ type: "paint", buffered: true });
        }),
    );
    await page.close();
    if (run > 0) {
      paints.push(fcp);
      scripts.push(loaded);
    }
  }
  console.info(
    `first contentful paint of /: median ${median(paints).toFixed(0)} ms, min ${Math.min(...paints).toFixed(0)} ms, max ${Math.max(...paints).toFixed(0)} ms over ${RUNS} loads (main module run by ${median(scripts).toFixed(0)} ms); goal < 1000 ms on two cores`,
  );
});

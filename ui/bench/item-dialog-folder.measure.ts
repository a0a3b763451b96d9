// Opening a folder of 1,000 entries in the item dialog: from the double-click on the folder to
// the frame that shows its last entry, in headless Chromium against serve mode, grid and list.
// Run with `npm run bench` (pinned to two cores); QUORVEL_BINARY picks the program.
import { rmSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, it } from "vitest";

import { launchBrowser, type Browser } from "../e2e/support/browser";
import { buildDialogHarness } from "../e2e/support/harness";
import { importInto, registerUserItem, useItemDirectory, writeTree } from "../e2e/support/dialog-library";
import { startSession, type Session } from "../e2e/support/session";
import { median } from "./common";

const ENTRIES = 1000;
const RUNS = 9;
const KINDS = ["txt", "fbx", "zip", "wav", "unitypackage", "bin", "mp3", "json"];
let browser: Browser;
let session: Session;
let page: Page;
let sources: string;
let itemId: string;

beforeAll(async () => {
  const harness = await buildDialogHarness();
  browser = await launchBrowser();
  session = await startSession(harness, { forceStaticSite: true });
  await useItemDirectory(session.program);
  const id = (itemId = await registerUserItem(session.program, "Large folder", "Shop"));
  const files: Record<string, string> = {};
  for (let i = 0; i < ENTRIES; i++)
    files[`Big/entry ${String(i).padStart(4, "0")}.${KINDS[i % KINDS.length]}`] = `entry ${i}`;
  sources = writeTree(files);
  await importInto(session.program, id, [join(sources, "Big")]);
  page = await browser.context.newPage();
  await page.goto(session.url("/"));
  await page.waitForFunction(() => document.title === "ready");
  await page.evaluate(
    (item) => (window as unknown as { dialog: { open: (id: string) => Promise<void> } }).dialog.open(item),
    id,
  );
  await page.locator('[data-entry="Big"]').waitFor();
});
afterAll(async () => {
  await page?.close();
  await browser?.close();
  await session?.stop();
  if (sources) rmSync(sources, { recursive: true, force: true });
});

/** Milliseconds from the double-click on "Big" to the painted frame showing its first entries,
 * then from a jump to the end of the box to the painted frame showing its last entry. */
function openBig(): Promise<[number, number]> {
  return page.evaluate(() => {
    const painted = (test: () => boolean, start: number) =>
      new Promise<number>((done) => {
        const check = () => {
          if (test()) requestAnimationFrame(() => setTimeout(() => done(performance.now() - start), 0));
          else requestAnimationFrame(check);
        };
        requestAnimationFrame(check);
      });
    const folder = document.querySelector('[data-entry="Big"]')!;
    const start = performance.now();
    folder.dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));
    return painted(() => document.querySelector('[data-entry="entry 0000.txt"]') !== null, start).then(async (open) => {
      const box = document.querySelector('[data-testid="entry-window"]')!;
      const jump = performance.now();
      box.scrollTop = box.scrollHeight;
      const end = await painted(() => document.querySelector('[data-entry="entry 0999.json"]') !== null, jump);
      return [open, end] as [number, number];
    });
  });
}

it("the listing alone", async () => {
  const times: number[] = [];
  for (let run = 0; run < RUNS; run++) {
    times.push(
      await page.evaluate(async (item) => {
        const start = performance.now();
        const r = await fetch("/ipc/get_file_entries", {
          method: "POST",
          headers: { "Content-Type": "application/json" },
          body: JSON.stringify({ id: item, workdir: ["Big"] }),
        });
        await r.json();
        return performance.now() - start;
      }, itemId),
    );
  }
  console.info(
    `get_file_entries of ${ENTRIES} entries, round trip from the page: median ${median(times).toFixed(0)} ms`,
  );
});

for (const style of ["grid", "list"] as const) {
  it(`opening a folder of ${ENTRIES} entries (${style})`, async () => {
    await page.getByRole("button", { name: style }).click();
    const times: number[] = [];
    const ends: number[] = [];
    let mounted = 0;
    for (let run = 0; run < RUNS; run++) {
      await page.getByRole("navigation", { name: "breadcrumb" }).getByRole("button", { name: "home" }).click();
      await page.locator('[data-entry="Big"]').waitFor();
      const [open, end] = await openBig();
      times.push(open);
      ends.push(end);
      mounted = await page.locator("[data-entry]").count();
    }
    console.info(
      `open ${ENTRIES}-entry folder (${style}): median ${median(times).toFixed(0)} ms, min ${Math.min(...times).toFixed(0)} ms, max ${Math.max(...times).toFixed(0)} ms over ${RUNS} runs; goal < 300 ms. ` +
        `Jump to its end: median ${median(ends).toFixed(0)} ms; entries mounted: ${mounted}`,
    );
  });
}

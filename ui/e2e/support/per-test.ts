// The life of a browser test file: one browser for the file, and for every test a new program on a
// fresh home with a new page. The page may raise no fault during the test, and the commands the
// test had to answer in the program's place are named once the test has finished.
import type { Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, beforeEach, expect } from "vitest";

import { launchBrowser, type Browser } from "./browser";
import { DIST_DIR } from "./harness";
import { reportStandIns, startSession, watchPageFaults, type Session } from "./session";

export type PerTest = { browser: Browser; session: Session; page: Page };
export type SessionOptions = NonNullable<Parameters<typeof startSession>[1]>;

/** Registers the hooks; `bind` receives the test's session and page before the test starts.
 * `options` may be a function, called for each test (to start a server of the test's own first). */
export function sessionPerTest(
  bind: (fresh: PerTest) => void,
  options: SessionOptions | (() => SessionOptions | Promise<SessionOptions>) = {},
): void {
  let browser: Browser | undefined;
  let session: Session | undefined;
  let page: Page | undefined;
  let faults: string[] = [];

  beforeAll(async () => {
    browser = await launchBrowser();
  });
  afterAll(async () => {
    await browser?.close();
  });
  beforeEach(async (context) => {
    const chosen = typeof options === "function" ? await options() : options;
    const started = await startSession(DIST_DIR, chosen);
    session = started;
    page = await browser!.context.newPage();
    faults = watchPageFaults(page);
    context.onTestFinished(() => reportStandIns(started));
    bind({ browser: browser!, session, page });
  });
  afterEach(async () => {
    await page?.close();
    await session?.stop();
    page = undefined;
    session = undefined;
    expect(faults).toEqual([]);
  });
}

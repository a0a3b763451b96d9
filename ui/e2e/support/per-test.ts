// The life of a browser test file: one browser for the file, and for every test a new page on a
// program of its own on a fresh home (`sessionPerTest`) or on the file's one program, whose
// costly library is made once (`sessionPerFile`). The page may raise no fault during the test,
// and the commands the test had to answer in the program's place are named once the test has
// finished.
import type { Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, beforeEach, expect } from "vitest";

import { launchBrowser, type Browser } from "./browser";
import { DIST_DIR } from "./harness";
import { startSession, watchPageFaults, type Session } from "./session";

export type PerTest = { browser: Browser; session: Session; page: Page };
export type SessionOptions = NonNullable<Parameters<typeof startSession>[1]> & {
  /** The page folder served when the program does not serve the interface itself (ui/dist). */
  dist?: string;
};
type ChosenOptions = SessionOptions | (() => SessionOptions | Promise<SessionOptions>);

/** Registers the hooks; `bind` receives the test's session and page before the test starts.
 * `options` may be a function, called for each test (to start a server of the test's own first). */
export function sessionPerTest(bind: (fresh: PerTest) => void, options: ChosenOptions = {}): void {
  register(bind, options, "test");
}

/** The same with one program for the whole file: `options` is read and `seed` runs once, before
 * the first test; every test still has a new page. */
export function sessionPerFile(
  bind: (fresh: PerTest) => void,
  options: ChosenOptions = {},
  seed: (session: Session) => Promise<void> = async () => {},
): void {
  register(bind, options, "file", seed);
}

function register(
  bind: (fresh: PerTest) => void,
  options: ChosenOptions,
  programFor: "test" | "file",
  seed: (session: Session) => Promise<void> = async () => {},
): void {
  let browser: Browser | undefined;
  let session: Session | undefined;
  let page: Page | undefined;
  let faults: string[] = [];

  const start = async () => {
    const chosen = typeof options === "function" ? await options() : options;
    session = await startSession(chosen.dist ?? DIST_DIR, chosen);
    await seed(session);
  };

  // A file's seeded library may take longer than one hook's usual allowance.
  beforeAll(async () => {
    browser = await launchBrowser();
    if (programFor === "file") await start();
  }, 180_000);
  afterAll(async () => {
    await browser?.close();
    await session?.stop();
  });
  beforeEach(async () => {
    if (programFor === "test") await start();
    const started = session!;
    page = await browser!.context.newPage();
    faults = watchPageFaults(page);
    bind({ browser: browser!, session: started, page });
  });
  afterEach(async () => {
    await page?.close();
    page = undefined;
    if (programFor === "test") {
      await session?.stop();
      session = undefined;
    }
    expect(faults).toEqual([]);
  });
}

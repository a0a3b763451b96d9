// The terms banner against the real program in serve mode: "同意する" hides it at once, without
// waiting for the agreement to be stored; a check that read the state from before the agreement
// does not bring it back; an agreement that cannot be stored does.
import type { Page, Route } from "playwright-core";
import { describe, expect, it } from "vitest";

import { settle } from "./support/budget";
import { sessionPerTest } from "./support/per-test";
import { poll } from "./support/poll";
import type { Session } from "./support/session";
import { storePreference } from "./support/preference";

let session: Session;
let page: Page;
sessionPerTest((fresh) => ({ session, page } = fresh));

const banner = () => page.getByTestId("tos-nav-bar");

/** Holds the answers of `command` (read from the program when the call arrives) until released. */
async function hold(command: string) {
  let release: () => void = () => {};
  const released = new Promise<void>((done) => (release = done));
  let arrived = 0;
  let delivered = 0;
  await page.route(`**/ipc/${command}`, async (route: Route) => {
    arrived++;
    const answer = await route.fetch();
    await released;
    await route.fulfill({ response: answer });
    delivered++;
  });
  return { release, arrived: () => arrived, delivered: () => delivered };
}

async function openWithBanner() {
  await storePreference(session.program, { theme: "light", language: "ja-JP" });
  await page.goto(session.url("/"));
  await poll(() => banner().isVisible()).toBe(true);
}

async function agreeInDialog() {
  await banner().getByRole("button").click();
  await page.getByTestId("tos-dialog").getByRole("button", { name: "同意する" }).click();
}

const required = async () => (await session.program.call("is_required_to_agree_latest_tos", {})) as unknown;

describe("the terms banner", () => {
  it("hides at once on 同意する, while the agreement is still being stored", async () => {
    await openWithBanner();
    const stored = await hold("agree_latest_tos");
    await agreeInDialog();
    await poll(stored.arrived).toBe(1);
    expect(stored.delivered()).toBe(0);
    expect(await banner().isVisible()).toBe(false);

    stored.release();
    await poll(stored.delivered).toBe(1);
    expect(await required()).toEqual({ status: "ok", data: false });
    expect(await banner().isVisible()).toBe(false);
  });

  it("stays hidden when a check asked before the agreement answers after it", async () => {
    await openWithBanner();
    const check = await hold("is_required_to_agree_latest_tos");
    // A navigation asks again; its answer is read now, while the agreement is still missing.
    await page.getByRole("navigation", { name: "sidebar" }).getByRole("link").nth(1).click();
    await poll(check.arrived).toBe(1);
    await agreeInDialog();
    await poll(required).toEqual({ status: "ok", data: false });

    check.release();
    await poll(check.delivered).toBe(1);
    // Time for the late answer to be applied, had it been.
    await settle(300);
    expect(await banner().isVisible()).toBe(false);
  });

  it("comes back when the agreement cannot be stored", async () => {
    await openWithBanner();
    await page.route("**/ipc/agree_latest_tos", (route) => route.abort("connectionreset"));
    await agreeInDialog();
    await poll(() => banner().isVisible()).toBe(true);
    expect(await required()).toEqual({ status: "ok", data: true });
  });
});

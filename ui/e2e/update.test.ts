// The update card against the real program in serve mode and a release host on loopback: the
// start-up check finds the release, the card downloads it as a background task and offers the
// install once the package's signature held; a package whose signature does not hold ends in the
// download error with the task's failure text and never offers the install; any failed download
// ends the dialog's waiting; a build that trusts no update key offers no release and says why.
import type { Page } from "playwright-core";
import { afterEach, describe, expect, it } from "vitest";

import { sessionPerTest } from "./support/per-test";
import type { Session } from "./support/session";
import { storePreference } from "./support/preference";
import { MinisignKey, UpdateHost, type Release } from "./support/update-host";
import { poll } from "./support/poll";

const PACKAGE = Buffer.alloc(300_000, 7);

let host: UpdateHost;
let session: Session;
let page: Page;

/**
 * The program on a fresh home with `release` offered, the set-up done, on the notification screen;
 * `trusted`: whether the program trusts the release's key (false: a build with no update key).
 */
function withRelease(release: (key: MinisignKey) => Release, trusted = true) {
  sessionPerTest(
    (fresh) => ({ session, page } = fresh),
    async () => {
      const key = new MinisignKey();
      host = await UpdateHost.start(release(key), key);
      return { env: trusted ? host.env : host.envWithoutKey };
    },
  );
  afterEach(async () => {
    await host?.stop();
  });
}

const card = () => page.getByTestId("update-card");
const dialog = () => page.getByRole("dialog", { name: "Downloading update..." });
const install = () => dialog().getByRole("button", { name: "Restart and update!" });
const percentage = () => dialog().getByTestId("update-percentage").innerText();

async function openCard() {
  await storePreference(session.program, {});
  await page.goto(session.url("/notification"));
  await poll(() => card().count()).toBe(1);
  expect(await card().innerText()).toContain("A new update is available for Quorvel!");
  // The release counts as one in the badge; there is nothing else to mark read.
  await poll(() => page.getByTestId("notification-badge").innerText()).toBe("1");
  expect(await page.getByTestId("mark-all-read").isDisabled()).toBe(true);
  await card().getByRole("button", { name: "Download" }).click();
  await poll(() => dialog().count()).toBe(1);
}

describe("a signed release", () => {
  withRelease((key) => ({ version: "0.3.0", pkg: PACKAGE, signature: key.signatureBase64(PACKAGE, "0.3.0") }));

  it("downloads with the card, shows completed and enables the install", async () => {
    await openCard();
    await poll(percentage).toBe("100%");
    await poll(() => install().isEnabled()).toBe(true);
    expect(await dialog().innerText()).toContain("Update download completed. Please restart to apply the update!");
    expect(await page.locator("[data-sonner-toast]").count()).toBe(0);
    expect(host.requests.filter((url) => url === "/pkg")).toHaveLength(1);

    // Closed and opened again, the dialog asks for no second download.
    await dialog().getByRole("button", { name: "Cancel" }).click();
    await poll(() => dialog().count()).toBe(0);
    await card().getByRole("button", { name: "Download" }).click();
    await poll(percentage).toBe("100%");
    expect(await install().isEnabled()).toBe(true);
    expect(host.requests.filter((url) => url === "/pkg")).toHaveLength(1);
  });
});

describe("a release with a bad signature", () => {
  // Signed by the trusted key, but over other bytes.
  withRelease((key) => ({
    version: "0.3.0",
    pkg: PACKAGE,
    signature: key.signatureBase64(Buffer.from("other"), "0.3.0"),
  }));

  it('shows "Failed to download update" with the task\'s error and never enables the install', async () => {
    await openCard();
    const toast = page.locator("[data-sonner-toast]").filter({ hasText: "Failed to download update" });
    await poll(() => toast.count()).toBe(1);
    expect(await toast.locator("[data-title]").innerText()).toBe("Failed to download update");
    expect(await toast.locator("[data-description]").innerText()).toBe(
      "Failed to download update: signature verification failed",
    );
    expect(await install().isDisabled()).toBe(true);
    // The dialog stops waiting and says the download failed.
    await poll(() => dialog().innerText()).toContain("The update could not be downloaded. Please try again later.");
    expect(await dialog().innerText()).not.toContain("Downloading application update. Please wait.");
    expect(await dialog().innerText()).not.toContain("Update download completed.");
  });
});

describe("a release whose package the host fails to send", () => {
  withRelease((key) => ({
    version: "0.3.0",
    pkg: PACKAGE,
    signature: key.signatureBase64(PACKAGE, "0.3.0"),
    pkgStatus: 500,
  }));

  it("ends the dialog's waiting with its failure text and a toast, and tries again when opened again", async () => {
    await openCard();
    const toast = page.locator("[data-sonner-toast]").filter({ hasText: "Failed to download update" });
    await poll(() => toast.count()).toBe(1);
    expect(await toast.locator("[data-description]").innerText()).toBe(
      `Failed to download update: the update host answered status 500 for ${host.origin}/pkg`,
    );
    await poll(() => dialog().innerText()).toContain("The update could not be downloaded. Please try again later.");
    expect(await dialog().innerText()).not.toContain("Please wait.");
    expect(await install().isDisabled()).toBe(true);

    await dialog().getByRole("button", { name: "Cancel" }).click();
    await poll(() => dialog().count()).toBe(0);
    await card().getByRole("button", { name: "Download" }).click();
    await poll(() => host.requests.filter((url) => url === "/pkg").length).toBe(2);
    await poll(() => dialog().innerText()).toContain("The update could not be downloaded. Please try again later.");
  });
});

describe("a build without a trusted update key", () => {
  withRelease((key) => ({ version: "0.3.0", pkg: PACKAGE, signature: key.signatureBase64(PACKAGE, "0.3.0") }), false);

  it("offers no update and says it cannot verify one", async () => {
    await storePreference(session.program, {});
    await page.goto(session.url("/notification"));
    const notice = page.getByTestId("update-unverifiable");
    await poll(() => notice.count()).toBe(1);
    expect(await notice.innerText()).toBe(
      "Quorvel 0.3.0 has been released, but this build cannot verify updates, so it is not offered here.",
    );
    expect(await card().count()).toBe(0);
    expect(await page.getByText("A new update is available for Quorvel!").count()).toBe(0);
    expect(host.requests.filter((url) => url === "/pkg")).toHaveLength(0);
  });
});

// The first run through the wizard to the home screen, and the item-directory move of the
// preference screen, against the real program in serve mode.
import { existsSync, mkdirSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";

import { sessionPerTest } from "./support/per-test";
import type { Session } from "./support/session";
import { settle } from "./support/budget";
import { poll } from "./support/poll";

let session: Session;
let page: Page;
sessionPerTest((fresh) => ({ session, page } = fresh));

const call = (command: string, args: Record<string, unknown> = {}) => session.program.ok(command, args);

type Preference = { theme: string; language: string; item_directory_path: string };

const step = (name: string) => page.getByTestId(`setup-step-${name}`);
/** Polls for up to 15 s: the program runs under the sanitisers on a shared machine. */
/** The wizard shows `name` and its slide has ended (clicks during a slide are ignored). */
async function settled(name: string) {
  await poll(async () => [
    await page.getByTestId("setup-wizard").getAttribute("data-step"),
    await page.getByTestId("setup-wizard").getAttribute("data-transitioning"),
  ]).toEqual([name, "false"]);
}
const toasts = () => page.locator("[data-sonner-toast]").allInnerTexts();
const validation = () => page.getByTestId("path-validation").filter({ visible: true });

describe("the first-run wizard", () => {
  it("a fresh profile goes through every step to the home screen, and cannot go back to /setup", async () => {
    await page.goto(session.url("/"));
    await page.waitForURL((url) => url.pathname === "/setup");

    const start = step("welcome").getByRole("button", { name: "Start Setup!" });
    expect(await start.isDisabled()).toBe(true);
    // The links open things without ticking the box.
    await step("welcome").getByRole("button", { name: "Terms of Service" }).click();
    await page
      .getByRole("dialog", { name: "「Quorvel」アーリーアクセス版 個別利用規約" })
      .getByRole("button", { name: "閉じる" })
      .click();
    expect(await step("welcome").getByRole("checkbox").isChecked()).toBe(false);
    // Agreeing in the terms dialog ticks it.
    await step("welcome").getByRole("button", { name: "Terms of Service" }).click();
    await page.getByTestId("tos-agree").click();
    expect(await step("welcome").getByRole("checkbox").isChecked()).toBe(true);
    await start.click();

    await settled("languageAndTheme");
    await step("languageAndTheme").getByRole("button", { name: "Next" }).click();
    await settled("itemPathSelect");

    // The path starts as the default location, which is accepted.
    const field = step("itemPathSelect").getByTestId("item-directory-path");
    const proposed = ((await call("get_preference")) as Preference).item_directory_path;
    await poll(() => field.inputValue()).toBe(proposed);
    await poll(() => validation().innerText()).toBe("Available");

    // A file is refused and keeps "Next" disabled.
    const file = join(session.program.home, "a-file");
    writeFileSync(file, "x");
    await field.fill(file);
    expect(await validation().innerText()).toBe("Checking...");
    await poll(() => validation().innerText()).toBe("Cannot use as folder because a file with the same name exists");
    expect(await step("itemPathSelect").getByRole("button", { name: "Next" }).isDisabled()).toBe(true);

    // In set-up mode an existing folder with content is accepted.
    const chosen = join(session.program.home, "Items");
    mkdirSync(chosen);
    writeFileSync(join(chosen, "kept.txt"), "kept");
    await field.fill(chosen);
    await poll(() => validation().innerText()).toBe("Available");
    await step("itemPathSelect").getByRole("button", { name: "Next" }).click();
    await settled("importInstruction");
    expect(((await call("get_preference")) as Preference).item_directory_path).toBe(chosen);
    expect(await call("requires_initial_setup")).toBe(false);
    expect(await step("importInstruction").getByRole("img", { name: "Import Item" }).getAttribute("src")).toBe(
      "/setup/import_item_en.png",
    );

    await step("importInstruction").getByRole("button", { name: "Skip for now" }).click();
    await settled("complete");
    await step("complete").getByRole("button", { name: "Go to Home" }).click();
    await page.waitForURL((url) => url.pathname === "/");
    await poll(() => page.getByText("No items registered!").count()).toBe(1);
    // The terms were agreed on the first step: no banner asks for it again.
    await page.waitForLoadState("networkidle");
    expect(await page.getByTestId("tos-nav-bar").isVisible()).toBe(false);

    // No "/setup" entry is left behind: the router's index of this entry says none of the
    // interface's lies before it, and going back does not show the wizard.
    expect(await page.evaluate(() => (history.state as { __TSR_index?: number } | null)?.__TSR_index)).toBe(0);
    await page.goBack().catch(() => undefined);
    await settle(300);
    expect(new URL(page.url()).pathname).not.toBe("/setup");
  });
});

describe("the item-directory move", () => {
  async function prepared(files = 200): Promise<string> {
    const current = (await call("get_preference")) as Preference;
    await call("set_preference", { preference: current });
    mkdirSync(join(current.item_directory_path, "item-1"), { recursive: true });
    for (let n = 0; n < files; n++)
      writeFileSync(join(current.item_directory_path, "item-1", `file-${n}.bin`), Buffer.alloc(4096, n));
    return current.item_directory_path;
  }

  async function openMoveDialog() {
    await page.goto(session.url("/preference"));
    await page.getByTestId("change-data-path").click();
    return page.getByRole("dialog", { name: "Change Data Storage Location" });
  }

  it("checks the new path, moves the files with progress and shows the new location", async () => {
    const old = await prepared();
    const dialog = await openMoveDialog();
    const field = dialog.getByTestId("item-directory-path");
    const change = dialog.getByRole("button", { name: "Change", exact: true });

    const nonEmpty = join(session.program.home, "full");
    mkdirSync(nonEmpty);
    writeFileSync(join(nonEmpty, "x"), "x");
    for (const [path, text] of [
      [join(old, "inside"), "Invalid path"],
      [nonEmpty, "Cannot use non-empty folder"],
      [join(nonEmpty, "x"), "Cannot use as folder because a file with the same name exists"],
    ] as const) {
      await field.fill(path);
      await poll(() => validation().innerText()).toBe(text);
      expect(await change.isDisabled()).toBe(true);
    }
    await field.fill("");
    await poll(() => validation().innerText()).toBe("");

    // Record every percentage the bar shows.
    await page.evaluate(() => {
      const seen: number[] = [];
      (window as unknown as { seen: number[] }).seen = seen;
      new MutationObserver(() => {
        const bar = document.querySelector("[role=progressbar]");
        if (bar) seen.push(Number(bar.getAttribute("aria-valuenow")));
      }).observe(document.body, { subtree: true, childList: true, attributes: true });
    });
    const target = join(session.program.home, "moved");
    await field.fill(target);
    await poll(() => validation().innerText()).toBe("Available");
    await change.click();
    await poll(toasts).toContain("Data storage location changed");
    expect(await dialog.count()).toBe(0);
    const seen = await page.evaluate(() => (window as unknown as { seen: number[] }).seen);
    expect(seen.length).toBeGreaterThan(0);
    expect(Math.max(...seen)).toBeGreaterThan(0);
    expect(readdirSync(join(target, "item-1")).length).toBe(200);
    expect(((await call("get_preference")) as Preference).item_directory_path).toBe(target);
    await poll(() => page.getByTestId("path-text").first().getAttribute("title")).toBe(target);
  });

  it("a target filled between the check and the start fails, closes the dialog and keeps the location", async () => {
    const old = await prepared();
    const dialog = await openMoveDialog();
    const target = join(session.program.home, "late");
    await dialog.getByTestId("item-directory-path").fill(target);
    await poll(() => validation().innerText()).toBe("Available");
    mkdirSync(target);
    writeFileSync(join(target, "intruder"), "x");
    await dialog.getByRole("button", { name: "Change", exact: true }).click();
    await poll(toasts).toContain("Failed to change location");
    expect(await dialog.count()).toBe(0);
    expect(((await call("get_preference")) as Preference).item_directory_path).toBe(old);
    expect(existsSync(join(old, "item-1", "file-0.bin"))).toBe(true);
  });

  it("a cancel during the copy keeps the old location in use and removes the partial copy", async () => {
    const old = await prepared(4000);
    const dialog = await openMoveDialog();
    const target = join(session.program.home, "halfway");
    await dialog.getByTestId("item-directory-path").fill(target);
    await poll(() => validation().innerText()).toBe("Available");
    await dialog.getByRole("button", { name: "Change", exact: true }).click();

    // Cancelled once the bar has moved and before it is full.
    const progress = dialog.getByTestId("migration-progress");
    const now = async () => Number(await progress.getByRole("progressbar").getAttribute("aria-valuenow"));
    await poll(now).toBeGreaterThan(0);
    expect(await now()).toBeLessThan(100);
    // A click outside does not close the dialog while the move runs.
    await page.mouse.click(5, 5);
    expect(await progress.count()).toBe(1);
    await progress.getByRole("button", { name: "Cancel" }).click();

    await poll(toasts).toContain("Cancelled");
    expect(await dialog.count()).toBe(0);
    expect(((await call("get_preference")) as Preference).item_directory_path).toBe(old);
    expect(await page.getByTestId("path-text").first().getAttribute("title")).toBe(old);
    expect(readdirSync(join(old, "item-1")).length).toBe(4000);
    expect(existsSync(target)).toBe(false);
  });

  it("a destination that cannot be made fails with the task's error and keeps the location", async () => {
    const old = await prepared();
    const dialog = await openMoveDialog();
    // Its parent is a folder, so the check accepts it; nothing can be created in /proc, not even by root.
    const target = "/proc/quorvel-moved";
    await dialog.getByTestId("item-directory-path").fill(target);
    await poll(() => validation().innerText()).toBe("Available");
    await dialog.getByRole("button", { name: "Change", exact: true }).click();

    const toast = page.locator("[data-sonner-toast]").filter({ hasText: "Failed to change location" });
    await poll(() => toast.count()).toBe(1);
    expect(await toast.locator("[data-title]").innerText()).toBe("Failed to change location");
    expect(await toast.locator("[data-description]").innerText()).toBe(
      "Failed to create destination directory: No such file or directory (os error 2)",
    );
    expect(await dialog.count()).toBe(0);
    expect(((await call("get_preference")) as Preference).item_directory_path).toBe(old);
    expect(readdirSync(join(old, "item-1")).length).toBe(200);
  });
});

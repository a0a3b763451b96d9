// The item dialog against the real program in serve mode: a hand-made item whose folder holds
// folders, a picture, a PSD, a sound, a ZIP and FBX models, all copied in by the import command.
// Browsing, every preview, deleting to the trash, dropping files through the test endpoint, and
// answers that arrive after the user moved on.
import { existsSync, mkdirSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Page, Route } from "playwright-core";
import { afterAll, beforeEach, describe, expect, it } from "vitest";

import { ja } from "../src/i18n/ja";
import type { Browser } from "./support/browser";
import { COMPOSITION_ENTERS, composeThenConfirm } from "./support/composition";
import { fbxCube, png, psd, unityPackage, wav, zip } from "./support/files";
import { buildDialogHarness, SCREENSHOT_DIR } from "./support/harness";
import { importInto, itemFolderOf, registerUserItem, useItemDirectory, writeTree } from "./support/dialog-library";
import { sessionPerFile } from "./support/per-test";
import type { Session } from "./support/session";
import { settle } from "./support/budget";

declare global {
  interface Window {
    dialog: {
      open: (id: string) => Promise<void>;
      setLanguage: (language: string) => void;
      workingDir: () => string[];
      setListId: (listId: number | null) => void;
    };
  }
}

let browser: Browser;
let session: Session;
let page: Page;
let itemId: string;
let itemFolder: string;
let sources: string;

const entry = (name: string) => page.locator(`[data-entry="${name}"]`);
const dialog = () => page.getByTestId("asset-dialog");
const preview = () => page.getByTestId("preview-panel");

async function openItem() {
  await page.evaluate((id) => void window.dialog.open(id), itemId);
  await entry("Textures").waitFor();
}

async function select(name: string) {
  await entry(name).click();
  await expect.poll(() => entry(name).getAttribute("aria-pressed")).toBe("true");
}

async function dragDrop(body: Record<string, unknown>) {
  expect(await session.program.testControl("drag-drop", body)).toEqual({ status: "ok", data: null });
}

/** Holds the page's next call of `command` (the real answer, delivered late) until released. */
async function holdNext(command: string, when: (args: Record<string, unknown>) => boolean) {
  let release!: () => void;
  const released = new Promise<void>((done) => (release = done));
  let seen!: () => void;
  const arrived = new Promise<void>((done) => (seen = done));
  let taken = false;
  const handler = async (route: Route) => {
    const args = (route.request().postDataJSON() ?? {}) as Record<string, unknown>;
    if (taken || !when(args)) return route.fallback();
    taken = true;
    const answer = await route.fetch();
    seen();
    await released;
    await route.fulfill({ response: answer });
  };
  await page.route(`**/ipc/${command}`, handler);
  return { arrived, release };
}

// The harness page is not part of the embedded assets: it is always served by the test.
sessionPerFile(
  (fresh) => ({ browser, session, page } = fresh),
  async () => ({ dist: await buildDialogHarness(), forceStaticSite: true, testControl: true }),
  async (started) => {
    const program = started.program;
    await useItemDirectory(program);
    itemId = await registerUserItem(program, "テスト素材 Test Pack", "Hand Shop");
    itemFolder = await itemFolderOf(program, itemId);
    sources = writeTree({
      "Textures/same.txt": "inside Textures",
      "Textures/Deep/Deeper/Deepest/leaf.txt": "leaf",
      "Archives/bundle.zip": zip([
        { name: "docs/" },
        { name: "docs/readme.txt", data: Buffer.from("read me") },
        { name: "top.txt", data: Buffer.from("top") },
      ]),
      "photo.png": png(40, 30, [200, 30, 30]),
      "cover.psd": psd(32, 32, [20, 160, 60]),
      "song.wav": wav(2),
      "model.fbx": fbxCube(),
      "Archives/tools.unitypackage": unityPackage([
        {
          id: "0123456789abcdef0123456789abcdef",
          path: "Assets/Tools/hammer.png",
          preview: png(16, 16, [10, 10, 200]),
        },
        { id: "fedcba9876543210fedcba9876543210", path: "Assets/Tools/readme.txt" },
      ]),
      "second.fbx": fbxCube(),
      "broken.fbx": "not a model at all",
      "model.FBX": fbxCube(),
      "same.txt": "at the top",
    });
    const top = [
      "Textures",
      "Archives",
      "photo.png",
      "cover.psd",
      "song.wav",
      "model.fbx",
      "second.fbx",
      "broken.fbx",
      "model.FBX",
      "same.txt",
    ];
    await importInto(
      program,
      itemId,
      top.map((name) => join(sources, name)),
    );
  },
);

afterAll(() => {
  if (sources) rmSync(sources, { recursive: true, force: true });
});

beforeEach(async () => {
  await page.goto(session.url("/"));
  await page.waitForFunction(() => document.title === "ready");
});

describe("the item dialog", () => {
  it("opens an item: header, folders first, nothing selected", async () => {
    await openItem();
    await expect.poll(() => dialog().getByLabel("name", { exact: true }).inputValue()).toBe("テスト素材 Test Pack");
    expect(await dialog().getByText("Hand Shop").count()).toBe(1);
    // A hand-made item has no marketplace link.
    expect(await dialog().getByAltText("ZINDO").count()).toBe(0);
    const names = await page
      .locator("[data-entry]")
      .evaluateAll((nodes) => nodes.map((n) => n.getAttribute("data-entry")));
    expect(names.slice(0, 2)).toEqual(["Archives", "Textures"]);
    expect(names).toContain("model.FBX");
    expect(await preview().textContent()).toContain("Select an item to view details");
    await page.screenshot({ path: join(SCREENSHOT_DIR, "item-dialog.png") });
  });

  it("browses folders through double-clicks and the breadcrumb, in both display styles", async () => {
    await page.setViewportSize({ width: 700, height: 700 });
    await openItem();
    await entry("Textures").dblclick();
    await entry("Deep").dblclick();
    await entry("Deeper").dblclick();
    await entry("Deepest").dblclick();
    await entry("leaf.txt").waitFor();
    const crumbs = page.getByRole("navigation", { name: "breadcrumb" });
    // 700 px wide: three names shown, "Textures" collapsed.
    expect(await crumbs.locator("button[title]").evaluateAll((b) => b.map((x) => x.getAttribute("title")))).toEqual([
      "Deep",
      "Deeper",
      "Deepest",
    ]);
    await crumbs.getByTitle("Deep", { exact: true }).click();
    await entry("Deeper").waitFor();
    expect(await page.evaluate(() => window.dialog.workingDir())).toEqual(["Textures", "Deep"]);
    await entry("Deeper").dblclick();
    await entry("Deepest").dblclick();
    await entry("leaf.txt").waitFor();
    await crumbs.getByRole("button", { name: "collapsed folders" }).click();
    await page.getByRole("menuitem", { name: "Textures" }).click();
    await entry("same.txt").waitFor();

    await dialog().getByRole("button", { name: "list" }).click();
    expect(await entry("same.txt").textContent()).toContain("15 B");
    await page.screenshot({ path: join(SCREENSHOT_DIR, "item-dialog-list.png") });
    await dialog().getByRole("button", { name: "grid" }).click();
    await crumbs.getByRole("button", { name: "home" }).click();
    await entry("photo.png").waitFor();
  });

  it("selects with Ctrl and asks for one entry", async () => {
    await openItem();
    await select("photo.png");
    await entry("cover.psd").click({ modifiers: ["Control"] });
    await expect.poll(() => preview().textContent()).toContain("Select only one item to view details");
    await entry("cover.psd").click({ modifiers: ["Control"] });
    await expect.poll(() => entry("cover.psd").getAttribute("aria-pressed")).toBe("false");
    await select("Textures");
    const text = await preview().textContent();
    expect(text).toContain("Last Modified");
    expect(text).not.toContain("Size");
  });

  it("previews a picture through the asset protocol and a PSD through the 300 px preview", async () => {
    await openItem();
    await select("photo.png");
    const image = preview().getByTestId("image-preview");
    await expect.poll(() => image.evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth)).toBe(40);
    expect(await image.getAttribute("src")).toMatch(/^\/asset\/.*photo\.png$/);
    expect(await preview().getByTestId("entry-size").textContent()).toMatch(/ B$/);

    await select("cover.psd");
    await expect.poll(() => image.getAttribute("src")).toMatch(/^data:image\/webp;base64,/);
    await expect.poll(() => image.evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth)).toBe(300);
    // The thumbnails in the grid are the native 64 px previews.
    expect(await entry("photo.png").locator("img").getAttribute("src")).toMatch(/^data:image\/webp;base64,/);

    await select("model.FBX");
    expect(await page.getByTestId("fbx-preview").count()).toBe(0);
    expect(await page.getByTestId("image-preview").count()).toBe(0);
  });

  it("plays a sound with seeking; the title line leaves its name to the player", async () => {
    await openItem();
    await select("song.wav");
    const player = page.getByTestId("audio-player");
    await expect.poll(() => player.getByTestId("remaining").textContent()).toBe("-0:02");
    expect(await player.getByTestId("elapsed").textContent()).toBe("0:00");
    expect(await preview().locator("h3").count()).toBe(0);
    await player.getByRole("slider", { name: "seek" }).fill("500");
    await expect.poll(() => player.getByTestId("elapsed").textContent()).toBe("0:01");
    await expect.poll(() => player.evaluate((p) => p.querySelector("audio")!.currentTime)).toBeCloseTo(1, 1);
    await player.getByRole("button", { name: "mute" }).click();
    expect(await player.evaluate((p) => p.querySelector("audio")!.muted)).toBe(true);
    await player.getByRole("slider", { name: "volume" }).fill("30");
    expect(await player.evaluate((p) => [p.querySelector("audio")!.muted, p.querySelector("audio")!.volume])).toEqual([
      false,
      0.3,
    ]);
  });

  it("shows a ZIP archive's tree, folders collapsed", async () => {
    await openItem();
    await entry("Archives").dblclick();
    await select("bundle.zip");
    const tree = page.getByTestId("archive-tree");
    await tree.getByText("top.txt").waitFor();
    expect(await tree.getByText("readme.txt").isVisible()).toBe(false);
    await tree.getByRole("button", { name: "expand" }).click();
    expect(await tree.getByText("readme.txt").isVisible()).toBe(true);
    expect(await tree.locator("img").count()).toBe(0);
  });

  it("shows a Unity package's tree with the pictures it carries", async () => {
    await openItem();
    await entry("Archives").dblclick();
    await select("tools.unitypackage");
    const tree = page.getByTestId("archive-tree");
    await tree.getByText("Assets").waitFor();
    await tree.getByRole("button", { name: "expand" }).click();
    await tree.getByRole("button", { name: "expand" }).click();
    await tree.getByText("hammer.png").waitFor();
    // One 24 px picture on the file row (the hover card holds a second copy), none for the text file.
    expect(
      await tree.locator("img").evaluateAll((imgs) => imgs.map((i) => (i as HTMLImageElement).src.slice(0, 22))),
    ).toEqual(["data:image/png;base64,", "data:image/png;base64,"]);
    await page.screenshot({ path: join(SCREENSHOT_DIR, "item-dialog-unitypackage.png") });
  });

  it("loads an FBX model only when asked, and a broken one shows the failed state", async () => {
    await openItem();
    await select("model.fbx");
    const fbx = page.getByTestId("fbx-preview");
    await fbx.getByText("Loading a FBX file may take some time.").waitFor();
    const environment = page.waitForResponse((r) => r.url().endsWith("/assets/environment.hdr"));
    await fbx.getByRole("button", { name: "Load FBX Preview" }).click();
    await expect.poll(() => fbx.getAttribute("data-status")).toBe("loaded");
    await fbx.locator("canvas").waitFor();
    // The generated environment map lights the model.
    expect((await environment).status()).toBe(200);
    await page.evaluate(() => new Promise((done) => setTimeout(() => requestAnimationFrame(done), 500)));
    await page.screenshot({ path: join(SCREENSHOT_DIR, "item-dialog-fbx.png") });

    // Another model starts again at the warning.
    await select("second.fbx");
    await expect.poll(() => page.getByTestId("fbx-preview").getAttribute("data-status")).toBe("pending");

    await select("broken.fbx");
    await page.getByRole("button", { name: "Load FBX Preview" }).click();
    await page.getByTestId("preview-failed").waitFor();
    expect(await preview().textContent()).toContain("Failed to load");
    // The dialog is still there and usable.
    await select("photo.png");
    await page.getByTestId("image-preview").waitFor();
  });

  it("deletes an entry to the trash at once and lists the folder again", async () => {
    writeFileSync(join(sources, "trash-me.txt"), "bye");
    await importInto(session.program, itemId, [join(sources, "trash-me.txt")]);
    await openItem();
    await select("trash-me.txt");
    await entry("trash-me.txt").click({ button: "right" });
    await page.getByRole("menuitem", { name: "Delete" }).click();
    await page.getByText("Deleted successfully").waitFor();
    await expect.poll(() => entry("trash-me.txt").count()).toBe(0);
    expect(existsSync(join(itemFolder, "trash-me.txt"))).toBe(false);
    expect(existsSync(join(session.program.home, ".local/share/Trash/files/trash-me.txt"))).toBe(true);
    expect(await preview().textContent()).toContain("Select an item to view details");
  });

  it("files dropped on the window are copied into the folder shown", async () => {
    const dropped = writeTree({ "dropped.txt": "dropped", "Dropped folder/inner.txt": "inner" });
    await openItem();
    await entry("Textures").dblclick();
    await entry("same.txt").waitFor();
    const overlay = page.getByTestId("drop-overlay");
    await dragDrop({ type: "enter", paths: [join(dropped, "dropped.txt")], position: { x: 10, y: 20 } });
    await expect.poll(() => overlay.getAttribute("data-visible")).toBe("true");
    await dragDrop({ type: "over", position: { x: 11, y: 21 } });
    await page.screenshot({ path: join(SCREENSHOT_DIR, "item-dialog-drop.png") });
    await dragDrop({
      type: "drop",
      paths: [join(dropped, "dropped.txt"), join(dropped, "Dropped folder")],
      position: { x: 11, y: 21 },
    });
    await expect.poll(() => overlay.getAttribute("data-visible")).toBe("false");
    await entry("dropped.txt").waitFor();
    await entry("Dropped folder").waitFor();
    expect(existsSync(join(itemFolder, "Textures", "dropped.txt"))).toBe(true);
    expect(existsSync(join(itemFolder, "Textures", "Dropped folder", "inner.txt"))).toBe(true);

    // An empty drop does nothing; leave hides the overlay.
    await dragDrop({ type: "enter", paths: [], position: { x: 1, y: 1 } });
    await expect.poll(() => overlay.getAttribute("data-visible")).toBe("true");
    await dragDrop({ type: "leave" });
    await expect.poll(() => overlay.getAttribute("data-visible")).toBe("false");
    await dragDrop({ type: "drop", paths: [], position: { x: 1, y: 1 } });
    rmSync(dropped, { recursive: true, force: true });
  });

  it("the test endpoint refuses a malformed event", async () => {
    for (const body of [
      {},
      { type: "spin" },
      { type: "drop", paths: "x" },
      { type: "drop", paths: [1] },
      { type: "over", position: { x: "a", y: 0 } },
    ]) {
      const answer = await session.program.testControl("drag-drop", body);
      expect(answer.status).toBe("error");
    }
  });

  it("a listing that arrives after the user moved on is dropped", async () => {
    await openItem();
    const held = await holdNext("get_file_entries", (args) => JSON.stringify(args.workdir) === '["Textures"]');
    await entry("Textures").dblclick();
    await held.arrived;
    // The user goes elsewhere before the slow answer comes.
    await page.getByRole("navigation", { name: "breadcrumb" }).getByRole("button", { name: "home" }).click();
    await entry("Archives").dblclick();
    await entry("bundle.zip").waitFor();
    held.release();
    await settle(300);
    expect(await entry("same.txt").count()).toBe(0);
    expect(await entry("bundle.zip").count()).toBe(1);
    expect(await page.evaluate(() => window.dialog.workingDir())).toEqual(["Archives"]);
  });

  it("a preview that arrives after the selection moved on is dropped", async () => {
    await openItem();
    const held = await holdNext("resolve_absolute_path", (args) => args.directoryName === "photo.png");
    await entry("photo.png").click();
    await held.arrived;
    await select("cover.psd");
    const image = page.getByTestId("image-preview");
    await expect.poll(() => image.getAttribute("src")).toMatch(/^data:image\/webp/);
    held.release();
    await settle(300);
    expect(await image.getAttribute("src")).toMatch(/^data:image\/webp/);
    expect(await preview().locator("h3").textContent()).toBe("cover.psd");
  });

  it("a folder that cannot be listed leaves the shown folder's name and its actions in place", async () => {
    const vanishing = join(itemFolder, "Vanishing");
    const outside = writeTree({ "same.txt": "outside the item" });
    mkdirSync(vanishing);
    await openItem();
    await entry("Vanishing").waitFor();
    // After it was listed the folder became a link out of the item: its listing is refused.
    rmSync(vanishing, { recursive: true });
    symlinkSync(outside, vanishing);
    await entry("Vanishing").dblclick();
    await expect.poll(() => page.evaluate(() => window.dialog.workingDir())).toEqual([]);
    expect(await entry("same.txt").count()).toBe(1);
    // A real folder of that name again, holding a same-named file: deleting the entry shown
    // removes the top folder's file, never the one in the folder that could not be listed.
    rmSync(vanishing);
    mkdirSync(vanishing);
    writeFileSync(join(vanishing, "same.txt"), "must survive");
    await entry("same.txt").click({ button: "right" });
    await page.getByRole("menuitem", { name: "Delete" }).click();
    await page.getByText("Deleted successfully").waitFor();
    expect(existsSync(join(itemFolder, "same.txt"))).toBe(false);
    expect(existsSync(join(vanishing, "same.txt"))).toBe(true);
    rmSync(outside, { recursive: true, force: true });
  });

  it("shows its texts in Japanese", async () => {
    await page.evaluate(() => window.dialog.setLanguage("ja-JP"));
    await openItem();
    expect(await preview().textContent()).toContain(ja.asset.dialog.fileExplorer.previewWindow.title.noItemsSelected);
    await select("model.fbx");
    await expect.poll(() => preview().textContent()).toContain(ja.asset.dialog.fileExplorer.previewWindow.fbx.load);
    await page.screenshot({ path: join(SCREENSHOT_DIR, "item-dialog-ja.png") });
  });

  it("renames a hand-made item in place; a blank name is refused without a call", async () => {
    const id = await registerUserItem(session.program, "Old name", "Shop");
    await page.evaluate((item) => void window.dialog.open(item), id);
    const name = dialog().getByLabel("name", { exact: true });
    await expect.poll(() => name.inputValue()).toBe("Old name");
    expect(await name.isDisabled()).toBe(true);
    await dialog().getByRole("button", { name: "edit" }).click();
    await name.fill("   ");
    expect(await dialog().getByRole("button", { name: "confirm" }).isDisabled()).toBe(true);
    await name.fill("  New name  ");
    await name.press("Enter");
    await expect.poll(() => name.isDisabled()).toBe(true);
    expect(await name.inputValue()).toBe("New name");
    const stored = await session.program.call("get_item_by_id", { itemId: id });
    expect(stored).toMatchObject({ status: "ok", data: { displayName: "New name" } });
  });

  it.each(COMPOSITION_ENTERS)(
    "an Enter that commits an input method's composition ($engine) does not rename; the next Enter does",
    async (enter) => {
      const id = await registerUserItem(session.program, "Old name", "Shop");
      await page.evaluate((item) => void window.dialog.open(item), id);
      const field = dialog().getByLabel("name", { exact: true });
      await expect.poll(() => field.inputValue()).toBe("Old name");
      const cdp = await browser.context.newCDPSession(page);
      const edit = dialog().getByRole("button", { name: "edit" });
      const sent = await composeThenConfirm(page, cdp, { field, edit, command: "update_user_item_name" }, enter);
      expect(sent).toEqual([{ userItemId: id, name: "名前" }]);
      const stored = await session.program.call("get_item_by_id", { itemId: id });
      expect(stored).toMatchObject({ status: "ok", data: { displayName: "名前" } });
    },
  );

  it("copies the item's folder path and deletes the item after confirmation", async () => {
    const id = await registerUserItem(session.program, "To delete", "Shop");
    const folder = await itemFolderOf(session.program, id);
    await browser.context.grantPermissions(["clipboard-read", "clipboard-write"], {
      origin: new URL(session.url("/")).origin,
    });
    await page.evaluate((item) => void window.dialog.open(item), id);
    await dialog().getByRole("button", { name: "menu" }).click();
    await page.getByRole("menuitem", { name: "Copy folder path" }).click();
    await page.getByText("Folder path copied").waitFor();
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(folder);
    // Opened from no list: nothing to remove it from.
    await dialog().getByRole("button", { name: "menu" }).click();
    expect(await page.getByRole("menuitem", { name: "Remove from list" }).count()).toBe(0);
    await page.getByRole("menuitem", { name: "Delete" }).click();
    const confirmation = page.getByRole("alertdialog");
    await confirmation.getByText("Are you sure you want to delete this item?").waitFor();
    expect(await confirmation.textContent()).toContain("To delete");
    await confirmation.getByRole("button", { name: "Delete" }).click();
    await page.getByText("Item deleted successfully").waitFor();
    await expect.poll(() => dialog().count()).toBe(0);
    expect(await session.program.call("get_item_by_id", { itemId: id })).toEqual({ status: "ok", data: null });
  });

  it("the delete confirmation keeps the keys: Cancel first, Tab round inside it, Escape closes it alone", async () => {
    const id = await registerUserItem(session.program, "Kept", "Shop");
    await page.evaluate((item) => void window.dialog.open(item), id);
    await dialog().getByRole("button", { name: "menu" }).click();
    await page.getByRole("menuitem", { name: "Delete" }).click();
    const confirmation = page.getByRole("alertdialog", { name: "Are you sure you want to delete this item?" });
    await confirmation.waitFor();
    const focused = () => page.evaluate(() => document.activeElement?.textContent ?? "");
    // The closing menu hands the focus back to its button behind the confirmation: it comes back.
    await expect.poll(focused).toBe("Cancel");
    for (const [key, next] of [
      ["Tab", "Delete"],
      ["Tab", "Cancel"],
      ["Shift+Tab", "Delete"],
      ["Shift+Tab", "Cancel"],
    ] as const) {
      await page.keyboard.press(key);
      await expect.poll(focused, { message: `${key} to ${next}` }).toBe(next);
    }
    await page.keyboard.press("Escape");
    await expect.poll(() => confirmation.count()).toBe(0);
    expect(await dialog().count()).toBe(1);
    await page.keyboard.press("Escape");
    await expect.poll(() => dialog().count()).toBe(0);
    expect(await session.program.call("get_item_by_id", { itemId: id })).toMatchObject({ status: "ok", data: { id } });
  });

  it("on a list page the menu removes the item from that list", async () => {
    const id = await registerUserItem(session.program, "Listed", "Shop");
    const created = await session.program.call("create_list", { params: { title: "My list", description: null } });
    expect(created.status).toBe("ok");
    const listId = (created as { data: number }).data;
    expect((await session.program.call("add_items_to_list", { params: { listId, itemIds: [id] } })).status).toBe("ok");
    await page.evaluate((list) => window.dialog.setListId(list), listId);
    await page.evaluate((item) => void window.dialog.open(item), id);
    await dialog().getByRole("button", { name: "menu" }).click();
    await page.getByRole("menuitem", { name: "Remove from list" }).click();
    await page.getByText("Item removed from list").waitFor();
    await expect.poll(() => dialog().count()).toBe(0);
    expect(await session.program.call("get_all_list_items", { listId })).toEqual({ status: "ok", data: [] });
  });

  it("an empty hand-made folder offers the file manager, with no second line", async () => {
    const empty = await registerUserItem(session.program, "Empty", "Shop");
    await page.evaluate((id) => void window.dialog.open(id), empty);
    const view = page.getByTestId("empty-folder");
    await view.waitFor();
    expect(await view.textContent()).toContain("Folder is empty");
    expect(await view.textContent()).not.toContain("Please download the file to use it");
    expect(await view.getByRole("button", { name: "Open in Explorer" }).count()).toBe(1);
  });
});

// Lists and smart lists end to end against the real program in serve mode: creation of both
// kinds, adding items, renaming, the criteria editor's live preview and the page following a
// criteria change, the kind chips, deletion, and route ids that are not ids.
import { join } from "node:path";
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";

import { COMPOSITION_ENTERS, composeThenConfirm } from "./support/composition";
import { SCREENSHOT_DIR } from "./support/harness";
import { openBrokenAfterFull } from "./support/lists";
import { sessionPerTest } from "./support/per-test";
import type { Session } from "./support/session";
import { poll } from "./support/poll";
import { registerUserItems } from "./support/user-items";

let session: Session;
let page: Page;
sessionPerTest((fresh) => ({ session, page } = fresh));

const call = <T = unknown>(command: string, args: Record<string, unknown> = {}) => session.program.ok<T>(command, args);

/** Registers hand-made items; answers their ids in order. */
const registerItems = (items: { title: string; shop: string; adult?: boolean }[]) =>
  registerUserItems(
    session.program,
    items.map(({ title, shop, adult }) => ({ title, shop, ageRestriction: adult ? "AdultOnly" : "All" })),
  );

// The program under test is the sanitizer build: its first answers can take a few seconds.

const cards = () => page.getByTestId("list-card");
const itemCards = () => page.getByTestId("item-card");
const toast = (text: string) => page.locator("[data-sonner-toast]").filter({ hasText: text });
const path = () => new URL(page.url()).pathname;

describe("lists", () => {
  it.each(COMPOSITION_ENTERS)(
    "an Enter that commits an input method's composition ($engine) does not rename the list; the next Enter does",
    async (enter) => {
      const listId = await call<number>("create_list", { params: { title: "Hats", description: null } });
      await page.goto(session.url(`/normal-list/${listId}`));
      const field = page.getByTestId("list-title");
      await poll(() => field.inputValue()).toBe("Hats");
      const cdp = await page.context().newCDPSession(page);
      const edit = page.getByTestId("list-title-edit");
      const sent = await composeThenConfirm(
        page,
        cdp,
        { field, edit, command: "update_list_title_and_description" },
        enter,
      );
      expect(sent).toEqual([{ listId, title: "名前", description: null }]);
      expect(await call<{ title: string }>("get_list_by_id", { listId })).toMatchObject({ title: "名前" });
    },
  );

  it("an Enter that commits a composition in the new list's name (WebKit) creates nothing; the next Enter does", async () => {
    await page.goto(session.url("/list"));
    await page.getByRole("button", { name: "Create New List" }).first().click();
    const name = page.getByRole("dialog", { name: "Create New List" }).getByPlaceholder("List Name");
    const sent: unknown[] = [];
    page.on("request", (request) => {
      if (request.url().endsWith("/ipc/create_list")) sent.push(request.postDataJSON());
    });
    await name.focus();
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("Input.imeSetComposition", { text: "なまえ", selectionStart: 3, selectionEnd: 3 });
    await cdp.send("Input.insertText", { text: "名前" });
    await cdp.send("Input.dispatchKeyEvent", {
      type: "rawKeyDown",
      windowsVirtualKeyCode: 229,
      key: "Enter",
      code: "Enter",
    });
    await cdp.send("Input.dispatchKeyEvent", { type: "keyUp", windowsVirtualKeyCode: 13, key: "Enter", code: "Enter" });
    await poll(() => name.inputValue()).toBe("名前");
    // Had that Enter created the list, the dialog would be gone or a second request would follow.
    await name.press("Enter");
    await poll(() => toast("List created successfully").count()).toBe(1);
    expect(sent).toEqual([{ params: { title: "名前", description: null } }]);
  });

  it("create a list, add items, rename it, find it on the lists screen, delete it", async () => {
    await registerItems([
      { title: "Red Hat", shop: "Alpha" },
      { title: "Blue Hat", shop: "Beta" },
      { title: "Green Scarf", shop: "Gamma" },
    ]);
    await page.goto(session.url("/list"));
    await poll(() => page.getByText("No lists found").count()).toBe(1);

    // The empty view's own button opens a dialog too; the one above the grid is the first.
    await page.getByRole("button", { name: "Create New List" }).first().click();
    const dialog = page.getByRole("dialog", { name: "Create New List" });
    const create = dialog.getByRole("button", { name: "Create", exact: true });
    expect(await create.isDisabled()).toBe(true);
    await dialog.getByPlaceholder("List Name").fill("Hats");
    expect(await create.isDisabled()).toBe(false);
    await dialog.getByPlaceholder("List Name").press("Enter");

    await poll(() => toast("List created successfully").count()).toBe(1);
    await page.waitForURL((url) => /^\/normal-list\/\d+$/.test(url.pathname));
    const listId = Number(path().split("/").pop());
    // The new list opens with its add-items dialog, every item a candidate.
    const adding = page.getByRole("dialog", { name: "Select items to add to list" });
    await poll(() => adding.getByTestId("add-items-candidate").count()).toBe(3);
    const action = adding.getByTestId("add-items-action");
    expect(await action.innerText()).toBe("Add 0 items to list");
    expect(await action.isDisabled()).toBe(true);
    await adding.getByTestId("add-items-candidate").filter({ hasText: "Red Hat" }).click();
    await adding.getByTestId("add-items-candidate").filter({ hasText: "Blue Hat" }).click();
    await adding.getByTestId("add-items-candidate").filter({ hasText: "Green Scarf" }).click();
    expect(await action.innerText()).toBe("Add 3 items to list");
    await adding.getByRole("button", { name: "Clear selection" }).click();
    expect(await action.isDisabled()).toBe(true);
    await adding.getByTestId("add-items-candidate").filter({ hasText: "Red Hat" }).click();
    await adding.getByTestId("add-items-candidate").filter({ hasText: "Blue Hat" }).click();
    await action.click();
    await poll(() => toast("Items added to list").count()).toBe(1);
    await poll(() => adding.count()).toBe(0);
    await poll(() => itemCards().count()).toBe(2);
    expect(await call<unknown[]>("get_all_list_items", { listId })).toHaveLength(2);

    // Header: the title, and the title again in the description line.
    await poll(() => page.getByTestId("list-title").inputValue()).toBe("Hats");
    expect(await page.getByTestId("list-description").inputValue()).toBe("Hats");
    // The header's search runs over the list's items; blanks only do not parse.
    await page.getByTestId("list-search").fill("Blue");
    await poll(() => itemCards().allInnerTexts()).toEqual([expect.stringContaining("Blue Hat")]);
    await page.getByTestId("list-search").fill(" ");
    await poll(() => page.getByTestId("search-invalid").count()).toBe(1);
    await page.getByTestId("list-search").fill("");
    await poll(() => itemCards().count()).toBe(2);

    // Items already in the list are not offered from the menu.
    await page.getByTestId("list-menu").click();
    await page.getByRole("menuitem", { name: "Add item" }).click();
    await poll(() => adding.getByTestId("add-items-candidate").allInnerTexts()).toEqual([
      expect.stringContaining("Green Scarf"),
    ]);
    await page.keyboard.press("Escape");
    await poll(() => adding.count()).toBe(0);

    // Rename in place; an emptied title cannot be confirmed.
    await page.getByTestId("list-title-edit").click();
    await page.getByTestId("list-title").fill("   ");
    expect(await page.getByTestId("list-title-confirm").isDisabled()).toBe(true);
    await page.getByTestId("list-title").fill("  My Hats ");
    await page.getByTestId("list-title").press("Enter");
    await poll(() => page.getByTestId("list-title-edit").count()).toBe(1);
    expect(await call<{ title: string; description: string | null }>("get_list_by_id", { listId })).toMatchObject({
      title: "My Hats",
      description: null,
    });
    await page.getByTestId("list-description-edit").click();
    await page.getByTestId("list-description").fill("");
    await page.getByTestId("list-description-confirm").click();
    await poll(async () => (await call<{ description: string | null }>("get_list_by_id", { listId })).description).toBe(
      "",
    );

    await page.getByRole("button", { name: "Back" }).click();
    await page.waitForURL((url) => url.pathname === "/list");
    await poll(() => cards().count()).toBe(1);
    await poll(() => cards().first().getAttribute("data-loaded")).toBe("true");
    // Polled: a card is laid out (and so has its text) a frame after it is mounted.
    await poll(() => cards().first().getByTestId("list-card-title").innerText()).toBe("My Hats");
    expect(await cards().first().getByTestId("list-thumbnail").count()).toBe(2);
    await page.screenshot({ path: join(SCREENSHOT_DIR, "lists-one-list.png") });

    await cards().first().click();
    await page.waitForURL((url) => url.pathname === `/normal-list/${listId}`);
    await page.getByTestId("list-menu").click();
    await page.getByRole("menuitem", { name: "Delete" }).click();
    const confirm = page.getByRole("alertdialog", { name: "Delete list?" });
    expect(await confirm.innerText()).toContain(
      "Are you sure you want to delete this list?\nThis action cannot be undone!",
    );
    await confirm.getByTestId("delete-confirm").click();
    await poll(() => toast("List deleted successfully").count()).toBe(1);
    await page.waitForURL((url) => url.pathname === "/list");
    await poll(() => page.getByText("No lists found").count()).toBe(1);
    expect(await call<unknown[]>("get_all_lists")).toEqual([]);
  });

  it("create a smart list through the criteria editor; changing the criteria moves the preview and the page", async () => {
    await registerItems([
      { title: "Red Hat", shop: "Alpha" },
      { title: "Blue Hat", shop: "Beta" },
      { title: "Red Shoes", shop: "Gamma", adult: true },
    ]);
    const older = await call<number>("create_list", { params: { title: "Older list", description: "kept" } });
    await page.goto(session.url("/list"));
    await poll(() => cards().count()).toBe(1);
    // An empty list shows five skeleton tiles.
    await poll(() => cards().first().getAttribute("data-loaded")).toBe("true");
    expect(await cards().first().getByTestId("list-thumbnail-skeleton").count()).toBe(5);

    await page.getByRole("button", { name: "Create New List" }).click();
    const dialog = page.getByRole("dialog", { name: "Create New List" });
    await dialog.getByRole("button", { name: "Smart List" }).click();
    await dialog.getByPlaceholder("List Name").fill("Reds");
    await dialog.getByPlaceholder("List Description").fill("all red things");
    await dialog.getByRole("button", { name: "Next" }).click();

    const preview = () => dialog.getByTestId("criteria-preview-title").innerText();
    await poll(preview).toBe("Filter Preview (3 items)");
    const text = dialog.getByTestId("criteria-text");
    await text.fill("Red");
    await poll(preview).toBe("Filter Preview (2 items)");
    // A lone blank does not parse: error icon, confirm disabled, previous preview kept.
    await text.fill(" ");
    await poll(() => dialog.getByTestId("search-invalid").count()).toBe(1);
    expect(await dialog.getByTestId("criteria-confirm").isDisabled()).toBe(true);
    expect(await preview()).toBe("Filter Preview (2 items)");
    await text.fill("Red");
    await dialog.getByRole("button", { name: "R-18 Only" }).click();
    await poll(preview).toBe("Filter Preview (1 items)");
    await dialog.getByRole("button", { name: "R-18 Only" }).click();
    await poll(preview).toBe("Filter Preview (2 items)");

    // Back keeps name, description and criteria; the kind shows "List" again.
    await dialog.getByRole("button", { name: "Back" }).click();
    expect(await dialog.getByPlaceholder("List Name").inputValue()).toBe("Reds");
    expect(await dialog.getByRole("button", { name: "List", exact: true }).getAttribute("aria-pressed")).toBe("true");
    await dialog.getByRole("button", { name: "Smart List" }).click();
    await dialog.getByRole("button", { name: "Next" }).click();
    await poll(preview).toBe("Filter Preview (2 items)");
    await page.screenshot({ path: join(SCREENSHOT_DIR, "smart-list-criteria-editor.png") });
    await dialog.getByTestId("criteria-confirm").click();

    await poll(() => toast("Smart list created successfully").count()).toBe(1);
    await page.waitForURL((url) => /^\/smart-list\/\d+$/.test(url.pathname));
    const smartId = Number(path().split("/").pop());
    expect(
      await call<{ criteria: unknown }>("get_smart_list_by_id", { smartListId: smartId, omitCriteria: false }),
    ).toMatchObject({
      title: "Reds",
      description: "all red things",
      criteria: { text: "Red", categoryName: null, subcategoryName: null, ageRestriction: "All", tags: [] },
    });
    await poll(() => itemCards().count()).toBe(2);
    expect(await page.getByTestId("list-title").inputValue()).toBe("Reds");
    expect(await page.getByTestId("list-description").inputValue()).toBe("all red things");

    // Change criteria: the preview follows the text, "Update" moves the page.
    await page.getByTestId("list-menu").click();
    await page.getByRole("menuitem", { name: "Change criteria" }).click();
    const edit = page.getByRole("dialog", { name: "Edit Smart List Criteria" });
    expect(await edit.getByTestId("criteria-text").inputValue()).toBe("Red");
    await edit.getByTestId("criteria-text").fill("Blue");
    await poll(() => edit.getByTestId("criteria-preview-title").innerText()).toBe("Filter Preview (1 items)");
    await edit.getByRole("button", { name: "Update" }).click();
    await poll(() => toast("Smart list criteria updated").count()).toBe(1);
    await poll(() => edit.count()).toBe(0);
    await poll(() => itemCards().allInnerTexts()).toEqual([expect.stringContaining("Blue Hat")]);
    expect(
      await call<{ criteria: { text: string } }>("get_smart_list_by_id", { smartListId: smartId, omitCriteria: false }),
    ).toMatchObject({
      criteria: { text: "Blue" },
    });
    // Reopened, the dialog shows the criteria it last saved.
    await page.getByTestId("list-menu").click();
    await page.getByRole("menuitem", { name: "Change criteria" }).click();
    expect(await edit.getByTestId("criteria-text").inputValue()).toBe("Blue");
    await edit.getByRole("button", { name: "Cancel" }).click();

    // Newest first whatever the kind; the chips narrow by kind.
    await page.getByRole("button", { name: "Back" }).click();
    await poll(() => cards().getByTestId("list-card-title").allInnerTexts()).toEqual(["Reds", "Older list"]);
    await poll(() => cards().first().getAttribute("data-loaded")).toBe("true");
    expect(await cards().first().getByTestId("list-thumbnail").count()).toBe(1);
    // Polled: a card a chip brings back is mounted anew, and has its text only once laid out.
    await page.getByTestId("list-filter-list").click();
    await poll(() => cards().getByTestId("list-card-title").allInnerTexts()).toEqual(["Older list"]);
    await page.getByTestId("list-filter-smartList").click();
    await poll(() => cards().getByTestId("list-card-title").allInnerTexts()).toEqual(["Reds"]);
    await page.screenshot({ path: join(SCREENSHOT_DIR, "lists-smart-chip.png") });

    await cards().first().click();
    await page.waitForURL((url) => url.pathname === `/smart-list/${smartId}`);
    await page.getByTestId("list-menu").click();
    await page.getByRole("menuitem", { name: "Delete" }).click();
    const confirm = page.getByRole("alertdialog", { name: "Delete smart list?" });
    await confirm.getByTestId("delete-confirm").click();
    await poll(() => toast("List deleted successfully").count()).toBe(1);
    await page.waitForURL((url) => url.pathname === "/list");
    await poll(() => cards().getByTestId("list-card-title").allInnerTexts()).toEqual(["Older list"]);
    expect(await call<unknown[]>("get_all_smart_lists", { omitCriteria: true })).toEqual([]);
    expect(await call<{ id: number }[]>("get_all_lists")).toMatchObject([{ id: older }]);
  });

  it("a list whose items cannot be read shows none of the previous list's items", async () => {
    const [a] = await registerItems([{ title: "Only Item", shop: "Alpha" }]);
    await openBrokenAfterFull(session, page, [a!]);
    expect(await itemCards().count()).toBe(0);
    expect(await page.getByText("No items added").count()).toBe(1);
  });

  it("Tab and Shift+Tab go round inside the create-list dialog, never to the page behind it", async () => {
    await page.goto(session.url("/list"));
    await page.getByRole("button", { name: "Create New List" }).first().click();
    const dialog = page.getByRole("dialog", { name: "Create New List" });
    const name = dialog.getByPlaceholder("List Name");
    await poll(() => name.evaluate((input) => input === document.activeElement)).toBe(true);
    const focusInside = () => dialog.evaluate((box) => box.contains(document.activeElement));
    // From the first field backwards, then forwards past the last button, more steps than stops.
    for (const key of [...Array<string>(10).fill("Shift+Tab"), ...Array<string>(20).fill("Tab")]) {
      await page.keyboard.press(key);
      expect(await focusInside(), key).toBe(true);
    }
    await page.keyboard.press("Escape");
    await poll(() => dialog.count()).toBe(0);
  });

  it("route ids that are not decimal digits go to /list", async () => {
    for (const target of [
      "/normal-list/abc",
      "/normal-list/-1",
      "/normal-list/1.5",
      "/smart-list/x1",
      "/smart-list/-3",
    ]) {
      await page.goto(session.url(target));
      await page.waitForURL((url) => url.pathname === "/list");
      await poll(() => page.getByText("No lists found").count()).toBe(1);
    }
  });

  it("a list id that does not exist shows an empty title and the empty view", async () => {
    await page.goto(session.url("/normal-list/424242"));
    await poll(() => page.getByText("No items added").count()).toBe(1);
    await poll(() => page.getByTestId("list-title").count()).toBe(1);
    expect(await page.getByTestId("list-title").inputValue()).toBe("");
    expect(await page.getByTestId("list-description").inputValue()).toBe("");
    expect(path()).toBe("/normal-list/424242");
  });
});

// What the list pages' browser tests share.
import type { Page } from "playwright-core";

import { poll } from "./poll";
import type { Session } from "./session";

/** Makes the page's read of list `listId`'s items fail, as a database fault would: the one
 * failure the real program cannot be made to give here. Other lists read as they are. */
async function failItemsReadOf(page: Page, listId: number): Promise<void> {
  await page.route("**/ipc/get_all_list_items", async (route) => {
    const args = route.request().postDataJSON() as { listId: number };
    if (args.listId !== listId) return route.fallback();
    await route.fulfill({
      contentType: "application/json",
      body: JSON.stringify({ status: "error", error: "Failed to get all list items: disk" }),
    });
  });
}

/** Lists "Full" (with `itemIds`) and "Broken" (whose items cannot be read); the page opens Full,
 * goes back to the lists screen and opens Broken, so the history reads Full, the lists screen,
 * Broken. */
export async function openBrokenAfterFull(
  session: Session,
  page: Page,
  itemIds: string[],
): Promise<{ full: number; broken: number }> {
  const program = session.program;
  const full = await program.ok<number>("create_list", { params: { title: "Full", description: null } });
  await program.ok("add_items_to_list", { params: { listId: full, itemIds } });
  const broken = await program.ok<number>("create_list", { params: { title: "Broken", description: null } });
  await failItemsReadOf(page, broken);
  await page.goto(session.url(`/normal-list/${full}`));
  await poll(() => page.getByTestId("item-card").count()).toBe(itemIds.length);
  await page.getByRole("button", { name: "Back" }).click();
  await page.getByTestId("list-card").filter({ hasText: "Broken" }).click();
  await page.waitForURL((url) => url.pathname === `/normal-list/${broken}`);
  await poll(() => page.getByTestId("list-title").inputValue()).toBe("Broken");
  return { full, broken };
}

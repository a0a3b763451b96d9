// Japanese typed through an input method into an inline editor, with the Enter that commits the
// composition as each engine sends it: Chromium while the composition is still open
// (isComposing), WebKit after compositionend with the key code 229. Neither may store the name.
import type { CDPSession, Locator, Page } from "playwright-core";
import { expect } from "vitest";

export const COMPOSITION_ENTERS = [
  { engine: "Chromium", enterBeforeCommit: true },
  { engine: "WebKit", enterBeforeCommit: false },
] as const;

type Enter = (typeof COMPOSITION_ENTERS)[number];

const KEY_ENTER = { key: "Enter", code: "Enter" };

/**
 * Starts editing `field` (its edit button), composes "なまえ" into "名前" with the engine's Enter,
 * then confirms with a plain Enter. Every call of `command` the page makes is collected: only
 * the last, plain Enter may send one, with the composed text.
 */
export async function composeThenConfirm(
  page: Page,
  cdp: CDPSession,
  parts: { field: Locator; edit: Locator; command: string },
  enter: Enter,
): Promise<unknown[]> {
  const sent: unknown[] = [];
  page.on("request", (request) => {
    if (request.url().endsWith(`/ipc/${parts.command}`)) sent.push(request.postDataJSON());
  });
  await parts.edit.click();
  await expect.poll(() => parts.field.isEnabled()).toBe(true);
  await parts.field.fill("");
  await parts.field.focus();
  await cdp.send("Input.imeSetComposition", { text: "なまえ", selectionStart: 3, selectionEnd: 3 });
  if (enter.enterBeforeCommit) {
    await cdp.send("Input.dispatchKeyEvent", { type: "rawKeyDown", windowsVirtualKeyCode: 13, ...KEY_ENTER });
    await cdp.send("Input.dispatchKeyEvent", { type: "keyUp", windowsVirtualKeyCode: 13, ...KEY_ENTER });
    await cdp.send("Input.insertText", { text: "名前" });
  } else {
    await cdp.send("Input.insertText", { text: "名前" });
    await cdp.send("Input.dispatchKeyEvent", { type: "rawKeyDown", windowsVirtualKeyCode: 229, ...KEY_ENTER });
    await cdp.send("Input.dispatchKeyEvent", { type: "keyUp", windowsVirtualKeyCode: 13, ...KEY_ENTER });
  }
  await expect.poll(() => parts.field.inputValue()).toBe("名前");
  expect(await parts.field.isEnabled()).toBe(true);
  await parts.field.press("Enter");
  await expect.poll(() => parts.field.isDisabled()).toBe(true);
  return sent;
}

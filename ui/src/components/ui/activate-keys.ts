// Key handling for an element that acts as a button without being one (role="button",
// tabIndex=0): Enter and Space activate it as they would a button.
import type { KeyboardEvent } from "react";

export function activateOnEnterOrSpace(action: (() => void) | undefined) {
  if (!action) return undefined;
  return (event: KeyboardEvent<HTMLElement>) => {
    // A key pressed inside a control of the element's own is that control's.
    if (event.target !== event.currentTarget) return;
    if (event.key !== "Enter" && event.key !== " ") return;
    event.preventDefault();
    action();
  };
}

/** What makes an element act as a button for `action`: its role, a tab stop, the click and the
 * keys; without an action, nothing (the element stays plain). */
export function actAsButton(action: (() => void) | undefined) {
  if (!action) return {};
  return { role: "button", tabIndex: 0, onClick: action, onKeyDown: activateOnEnterOrSpace(action) } as const;
}

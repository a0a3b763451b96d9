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

// `useDragDropHandlerStore`: the views that accept files dropped on the window, in calling order.
// A pass over one event stops at the first handler that claims it.
import { create } from "zustand";

import type { DragPosition } from "../bindings/framework";

export type DragDropEvent =
  | { type: "enter"; paths: string[]; position: DragPosition }
  | { type: "over"; position: DragPosition }
  | { type: "drop"; paths: string[]; position: DragPosition }
  | { type: "leave" };

export type DragDropHandler = {
  uniqueId: string;
  /** True when it handled the event: later handlers do not see it. */
  fn: (event: DragDropEvent) => Promise<boolean>;
  /** Lower runs first; missing counts as 100. */
  priority?: number;
};

type DragDropHandlerState = {
  sortedHandlers: DragDropHandler[];
  register: (handler: DragDropHandler) => void;
  onDragDrop: (event: DragDropEvent) => Promise<void>;
};

const DEFAULT_PRIORITY = 100;

/** The list with `handler` added (or put in place of the one with its id), in calling order. */
export function withHandler(handlers: readonly DragDropHandler[], handler: DragDropHandler): DragDropHandler[] {
  const next = handlers.filter((h) => h.uniqueId !== handler.uniqueId);
  next.push(handler);
  return next.sort(
    (a, b) =>
      (a.priority ?? DEFAULT_PRIORITY) - (b.priority ?? DEFAULT_PRIORITY) || a.uniqueId.localeCompare(b.uniqueId),
  );
}

/** What a view registers when it goes away: views never remove their id, they silence it. */
export function inertHandler(uniqueId: string): DragDropHandler {
  return { uniqueId, fn: async () => false };
}

export const useDragDropHandlerStore = create<DragDropHandlerState>()((set, get) => ({
  sortedHandlers: [],
  register: (handler) => set({ sortedHandlers: withHandler(get().sortedHandlers, handler) }),
  onDragDrop: async (event) => {
    // The list as it was when the event arrived: a view registering meanwhile joins the next pass.
    const handlers = get().sortedHandlers;
    for (const handler of handlers) {
      if (await handler.fn(event)) return;
    }
  },
}));

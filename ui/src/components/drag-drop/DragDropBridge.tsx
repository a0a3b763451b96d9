// Hands the window's drag-and-drop events to the registered views. Nothing visible.
import { listenDragDrop } from "../../bindings/framework";
import type { UnlistenFn } from "../../bindings";
import { useSubscription } from "../../bindings/use-subscription";
import { useDragDropHandlerStore, type DragDropEvent } from "../../stores/drag-drop-handler";

/** Subscribes to the four window events; the answer ends all four subscriptions. */
export async function listenWindowDragDrop(callback: (event: DragDropEvent) => void): Promise<UnlistenFn> {
  const ends = await Promise.all([
    listenDragDrop("window-drag-enter", ({ payload }) =>
      callback({ type: "enter", paths: payload.paths ?? [], position: payload.position }),
    ),
    listenDragDrop("window-drag-over", ({ payload }) => callback({ type: "over", position: payload.position })),
    listenDragDrop("window-drag-drop", ({ payload }) =>
      callback({ type: "drop", paths: payload.paths ?? [], position: payload.position }),
    ),
    listenDragDrop("window-drag-leave", () => callback({ type: "leave" })),
  ]);
  return () => ends.forEach((end) => end());
}

export function DragDropBridge() {
  useSubscription(
    (isDisposed) =>
      listenWindowDragDrop((event) => {
        if (!isDisposed()) void useDragDropHandlerStore.getState().onDragDrop(event);
      }),
    "Failed to listen drag drop events:",
    [],
  );
  return null;
}

// Hands the window's drag-and-drop events to the registered views. Nothing visible.
import { useEffect } from "react";

import { listenDragDrop } from "../../bindings/framework";
import type { UnlistenFn } from "../../bindings";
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
  useEffect(() => {
    let mounted = true;
    let unlisten: UnlistenFn | undefined;
    void listenWindowDragDrop((event) => {
      if (mounted) void useDragDropHandlerStore.getState().onDragDrop(event);
    }).then((end) => {
      // A subscription that completes after the unmount is ended at once.
      if (mounted) unlisten = end;
      else end();
    });
    return () => {
      mounted = false;
      unlisten?.();
    };
  }, []);
  return null;
}

import { beforeEach, describe, expect, it } from "vitest";

import {
  inertHandler,
  useDragDropHandlerStore,
  withHandler,
  type DragDropEvent,
  type DragDropHandler,
} from "./drag-drop-handler";

const drop = (paths: string[]): DragDropEvent => ({ type: "drop", paths, position: { x: 1, y: 2 } });

/** A handler that records what it saw under its id and answers `claims(event)`. */
function recorder(
  uniqueId: string,
  seen: string[],
  claims: (e: DragDropEvent) => boolean = () => false,
  priority?: number,
): DragDropHandler {
  return {
    uniqueId,
    priority,
    fn: async (event) => {
      seen.push(`${uniqueId}:${event.type}`);
      return claims(event);
    },
  };
}

// The two views' own rules: the explorer never claims, the picker claims a drop with paths.
const explorer = (seen: string[]) => recorder("file-explorer", seen);
const picker = (seen: string[]) =>
  recorder("user-item-zindo-input-tab", seen, (e) => e.type === "drop" && e.paths.length > 0);

beforeEach(() => useDragDropHandlerStore.setState({ sortedHandlers: [] }));

describe("withHandler", () => {
  it.each([
    { name: "equal priorities run by id", handlers: [["b"], ["a"]], want: ["a", "b"] },
    {
      name: "50 before the defaults, 200 after",
      handlers: [["late", 200], ["x"], ["early", 50], ["y"]],
      want: ["early", "x", "y", "late"],
    },
    { name: "a missing priority counts as 100", handlers: [["b", 100], ["a"], ["c", 99]], want: ["c", "a", "b"] },
    { name: "a negative priority goes first", handlers: [["a"], ["neg", -1]], want: ["neg", "a"] },
  ] as { name: string; handlers: [string, number?][]; want: string[] }[])("$name", ({ handlers, want }) => {
    let list: DragDropHandler[] = [];
    for (const [id, priority] of handlers) list = withHandler(list, { uniqueId: id, priority, fn: async () => false });
    expect(list.map((h) => h.uniqueId)).toEqual(want);
  });

  it("registering an id again replaces it, in its new place", () => {
    const seen: string[] = [];
    let list = withHandler([], recorder("a", seen));
    list = withHandler(list, recorder("b", seen));
    list = withHandler(
      list,
      recorder("a", seen, () => true, 150),
    );
    expect(list.map((h) => [h.uniqueId, h.priority])).toEqual([
      ["b", undefined],
      ["a", 150],
    ]);
  });
});

describe("onDragDrop", () => {
  it("with no handler an event has no effect", async () => {
    await expect(useDragDropHandlerStore.getState().onDragDrop(drop(["/x"]))).resolves.toBeUndefined();
  });

  it.each([
    {
      name: "a drop with paths stops at the picker",
      event: drop(["/a"]),
      want: ["file-explorer:drop", "user-item-zindo-input-tab:drop"],
    },
    {
      name: "an empty drop is claimed by no one",
      event: drop([]),
      want: ["file-explorer:drop", "user-item-zindo-input-tab:drop", "z-last:drop"],
    },
    {
      name: "leave reaches every view",
      event: { type: "leave" } as DragDropEvent,
      want: ["file-explorer:leave", "user-item-zindo-input-tab:leave", "z-last:leave"],
    },
  ])("$name", async ({ event, want }) => {
    const seen: string[] = [];
    const { register, onDragDrop } = useDragDropHandlerStore.getState();
    register(recorder("z-last", seen));
    register(picker(seen));
    register(explorer(seen));
    await onDragDrop(event);
    expect(seen).toEqual(want);
  });

  it("a view that went away answers false and keeps its id", async () => {
    const seen: string[] = [];
    const { register, onDragDrop } = useDragDropHandlerStore.getState();
    register(picker(seen));
    register(explorer(seen));
    register(inertHandler("user-item-zindo-input-tab"));
    await onDragDrop(drop(["/a"]));
    expect(seen).toEqual(["file-explorer:drop"]);
    expect(useDragDropHandlerStore.getState().sortedHandlers.map((h) => h.uniqueId)).toEqual([
      "file-explorer",
      "user-item-zindo-input-tab",
    ]);
  });

  it("a pass uses the handlers as they were when its event arrived", async () => {
    const seen: string[] = [];
    const { register, onDragDrop } = useDragDropHandlerStore.getState();
    register({
      uniqueId: "a",
      fn: async (event) => {
        seen.push(`a:${event.type}`);
        register(recorder("b", seen));
        return false;
      },
    });
    await onDragDrop({ type: "over", position: { x: 0, y: 0 } });
    expect(seen).toEqual(["a:over"]);
    await onDragDrop({ type: "leave" });
    expect(seen).toEqual(["a:over", "a:leave", "b:leave"]);
  });

  it("passes of events that arrive meanwhile interleave with a waiting one", async () => {
    const seen: string[] = [];
    let release!: () => void;
    const gate = new Promise<void>((done) => (release = done));
    const { register, onDragDrop } = useDragDropHandlerStore.getState();
    register({
      uniqueId: "slow",
      fn: async (event) => {
        if (event.type === "enter") await gate;
        seen.push(`slow:${event.type}`);
        return false;
      },
    });
    const first = onDragDrop({ type: "enter", paths: ["/a"], position: { x: 0, y: 0 } });
    await onDragDrop({ type: "leave" });
    release();
    await first;
    expect(seen).toEqual(["slow:leave", "slow:enter"]);
  });
});

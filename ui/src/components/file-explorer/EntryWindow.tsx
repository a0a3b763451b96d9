// The entries of a folder in their scrolling box, grid or list. Only the rows in view (and a few
// around them) are mounted, so a folder of thousands of entries opens as fast as a small one.
import { useLayoutEffect, useRef, useState, type ReactNode } from "react";

import type { DirEntry } from "../../bindings";
import { visibleRows } from "./entry-window";

const BOX_HEIGHT = 384;
const INSET = 8;
const LAYOUT = {
  // Cells of at least 100 px, 16 px apart; a cell is its 64 px picture, two lines of name and the size.
  grid: { minColumn: 100, gap: 16, rowHeight: 144 },
  // Rows of 32 px, 6 px apart.
  list: { minColumn: Number.POSITIVE_INFINITY, gap: 6, rowHeight: 32 },
} as const;

export function EntryWindow({
  entries,
  style,
  render,
}: {
  entries: DirEntry[];
  style: "grid" | "list";
  render: (entry: DirEntry) => ReactNode;
}) {
  const box = useRef<HTMLDivElement>(null);
  const [scrollTop, setScrollTop] = useState(0);
  const [width, setWidth] = useState(0);
  useLayoutEffect(() => {
    const element = box.current;
    if (!element) return;
    const measure = () => setWidth(element.clientWidth);
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, []);
  const layout = LAYOUT[style];
  const inner = Math.max(0, width - 2 * INSET);
  const columns =
    style === "list" ? 1 : Math.max(1, Math.floor((inner + layout.gap) / (layout.minColumn + layout.gap)));
  const { first, last, rowCount } = visibleRows(
    entries.length,
    columns,
    layout.rowHeight + layout.gap,
    scrollTop - INSET,
    BOX_HEIGHT,
  );
  const pitch = layout.rowHeight + layout.gap;
  const rows: ReactNode[] = [];
  for (let row = first; row < last; row++) {
    rows.push(
      <div
        key={row}
        className="absolute right-2 left-2"
        style={{
          top: INSET + row * pitch,
          height: layout.rowHeight,
          display: "grid",
          gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))`,
          columnGap: layout.gap,
        }}
      >
        {entries.slice(row * columns, (row + 1) * columns).map(render)}
      </div>,
    );
  }
  const height = rowCount === 0 ? 0 : 2 * INSET + rowCount * pitch - layout.gap;
  return (
    <div
      ref={box}
      data-testid="entry-window"
      className="h-96 overflow-auto"
      onScroll={(e) => setScrollTop(e.currentTarget.scrollTop)}
    >
      <div className="relative" style={{ height }}>
        {width > 0 && rows}
      </div>
    </div>
  );
}

// `VirtualList`: a vertical list that renders only the rows in view plus an overscan, measures
// each rendered row, and draws its own scrollbar over the scroll box.
import { useVirtualizer } from "@tanstack/react-virtual";
import { useEffect, useState, type ReactNode, type UIEvent } from "react";

import { cn } from "../ui/cn";
import { VirtualScrollbar } from "./VirtualScrollbar";

export type VirtualListProps<T> = {
  items: readonly T[];
  renderItem: (item: T, index: number) => ReactNode;
  estimateSize: number;
  overscan?: number;
  enabled?: boolean;
  onScroll?: (event: UIEvent<HTMLDivElement>) => void;
  scrollToIndex?: number;
  scrollToAlignment?: "start" | "center" | "end" | "auto";
  /** A stable key per row (default: its index). */
  getItemKey?: (item: T, index: number) => string | number;
  /** Space between rows in px (the rows' box keeps it as its gap). */
  gap?: number;
  /** Space around the rows in px. */
  padding?: number;
  className?: string;
  innerDivClassName?: string;
};

export function VirtualList<T>({
  items,
  renderItem,
  estimateSize,
  overscan = 5,
  enabled = true,
  onScroll,
  scrollToIndex,
  scrollToAlignment = "auto",
  getItemKey,
  gap = 8,
  padding = 0,
  className,
  innerDivClassName,
}: VirtualListProps<T>) {
  const [scrollElement, setScrollElement] = useState<HTMLDivElement | null>(null);
  const virtualizer = useVirtualizer({
    count: items.length,
    getScrollElement: () => scrollElement,
    estimateSize: () => estimateSize,
    overscan,
    enabled,
    gap,
    paddingStart: padding,
    paddingEnd: padding,
    getItemKey: getItemKey ? (index) => getItemKey(items[index]!, index) : undefined,
  });
  useEffect(() => {
    if (scrollToIndex !== undefined && scrollToIndex >= 0 && scrollToIndex < items.length) {
      virtualizer.scrollToIndex(scrollToIndex, { align: scrollToAlignment });
    }
  }, [scrollToIndex, scrollToAlignment, items.length, virtualizer]);

  const rows = virtualizer.getVirtualItems();
  const offset = rows[0]?.start ?? 0;
  return (
    <div className={cn("relative overflow-hidden", className)}>
      <div
        ref={setScrollElement}
        onScroll={onScroll}
        className="no-webview-scroll-bar h-full overflow-y-auto"
        data-virtual-scroll
      >
        <div className="relative w-full" style={{ height: virtualizer.getTotalSize() }}>
          <div
            className={cn("absolute top-0 left-0 flex w-full flex-col", innerDivClassName)}
            style={{ transform: `translateY(${offset}px)`, gap, paddingLeft: padding, paddingRight: padding }}
          >
            {rows.map((row) => (
              <div key={row.key} data-index={row.index} ref={virtualizer.measureElement} className="overflow-hidden">
                {renderItem(items[row.index]!, row.index)}
              </div>
            ))}
          </div>
        </div>
      </div>
      <VirtualScrollbar scrollElement={scrollElement} />
    </div>
  );
}

// `VirtualScrollbar`: the scrollbar drawn over a scroll box whose own scrollbar is hidden.
import { useCallback, useEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from "react";

import { cn } from "../ui/cn";

export type ScrollMetrics = { ratio: number; visible: number; total: number };

/** The thumb's length and offset (px) for a scroll state; null when nothing scrolls. */
export function thumbGeometry({ ratio, visible, total }: ScrollMetrics): { length: number; offset: number } | null {
  if (!(total > visible)) return null;
  const length = Math.max((visible / total) * visible, 20);
  return { length, offset: ratio * (visible - length) };
}

/** The scroll offset for a drag that started at `startOffset` and moved the pointer by `moved`. */
export function dragOffset(
  startOffset: number,
  moved: number,
  metrics: { visible: number; total: number; thumb: number },
): number {
  const scrollable = metrics.total - metrics.visible;
  const track = metrics.visible - metrics.thumb;
  if (scrollable <= 0 || track <= 0) return 0;
  return Math.min(scrollable, Math.max(0, startOffset + (moved / track) * scrollable));
}

export function VirtualScrollbar({
  orientation = "vertical",
  scrollElement,
}: {
  orientation?: "vertical" | "horizontal";
  scrollElement: HTMLElement | null;
}) {
  const vertical = orientation === "vertical";
  const [metrics, setMetrics] = useState<ScrollMetrics>({ ratio: 0, visible: 0, total: 0 });
  const [dragging, setDragging] = useState(false);
  const drag = useRef<{ pointer: number; offset: number } | null>(null);

  const measure = useCallback(() => {
    if (!scrollElement) return;
    const offset = vertical ? scrollElement.scrollTop : scrollElement.scrollLeft;
    const visible = vertical ? scrollElement.clientHeight : scrollElement.clientWidth;
    const total = vertical ? scrollElement.scrollHeight : scrollElement.scrollWidth;
    const scrollable = total - visible;
    setMetrics({ ratio: scrollable > 0 ? offset / scrollable : 0, visible, total });
  }, [scrollElement, vertical]);

  useEffect(() => {
    if (!scrollElement) return;
    measure();
    scrollElement.addEventListener("scroll", measure, { passive: true });
    window.addEventListener("resize", measure);
    // The content grows as rows are measured; follow it too.
    const observer = new ResizeObserver(measure);
    observer.observe(scrollElement);
    if (scrollElement.firstElementChild) observer.observe(scrollElement.firstElementChild);
    return () => {
      scrollElement.removeEventListener("scroll", measure);
      window.removeEventListener("resize", measure);
      observer.disconnect();
    };
  }, [scrollElement, measure]);

  const thumb = thumbGeometry(metrics);

  useEffect(() => {
    if (!dragging || !scrollElement || !thumb) return;
    const move = (event: MouseEvent) => {
      const start = drag.current;
      if (!start) return;
      const moved = (vertical ? event.clientY : event.clientX) - start.pointer;
      const next = dragOffset(start.offset, moved, {
        visible: metrics.visible,
        total: metrics.total,
        thumb: thumb.length,
      });
      if (vertical) scrollElement.scrollTop = next;
      else scrollElement.scrollLeft = next;
    };
    const up = () => {
      drag.current = null;
      setDragging(false);
    };
    const previous = document.body.style.userSelect;
    document.body.style.userSelect = "none";
    window.addEventListener("mousemove", move);
    window.addEventListener("mouseup", up);
    return () => {
      document.body.style.userSelect = previous;
      window.removeEventListener("mousemove", move);
      window.removeEventListener("mouseup", up);
    };
  }, [dragging, scrollElement, thumb, metrics, vertical]);

  if (!thumb || !scrollElement) return null;
  const startDrag = (event: ReactMouseEvent) => {
    event.preventDefault();
    drag.current = {
      pointer: vertical ? event.clientY : event.clientX,
      offset: vertical ? scrollElement.scrollTop : scrollElement.scrollLeft,
    };
    setDragging(true);
  };
  return (
    <div
      aria-hidden
      data-testid="virtual-scrollbar"
      className={cn(
        "absolute border-transparent select-none",
        vertical ? "top-0 right-0 h-full w-2.5 border-l" : "bottom-0 left-0 h-2.5 w-full border-t",
      )}
    >
      <div
        onMouseDown={startDrag}
        className={cn(
          "absolute rounded-full bg-border hover:bg-border/70",
          dragging && "bg-border/70",
          vertical ? "left-0.5 w-1.5" : "top-0.5 h-1.5",
        )}
        style={vertical ? { height: thumb.length, top: thumb.offset } : { width: thumb.length, left: thumb.offset }}
      />
    </div>
  );
}

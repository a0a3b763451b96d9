// `ItemGrid`: library items as cards in as many 160 px columns as fit, import progress cards
// first. Only the rows in view (plus overscan) are rendered; a click opens the item dialog.
import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";

import type { ImportItem, Item } from "../../bindings";
import { marketplaceItemId } from "../../item-id";
import { useAssetDialogStore } from "../../stores/asset-dialog";
import { cn } from "../ui/cn";
import { AssetCardProgress } from "./AssetCardProgress";
import { columnCountFor, entryKey, gridEntries, gridRow, rowCount, type GridEntry } from "./grid-layout";
import { ItemCard } from "./ItemCard";
import { throttleDelay } from "./use-throttle";
import { VirtualList } from "./VirtualList";

export type ItemGridProps = {
  items: readonly Item[];
  reverse: boolean;
  importingItems?: readonly ImportItem[];
  className?: string;
};

// Rows drawn beyond the view once the first screen is up; the first paint draws only what it shows.
const OVERSCAN = 5;

/** Memoised: a parent that renders again with the same props (another store answering) leaves
 * the grid and its cards alone. */
export const ItemGrid = memo(function ItemGrid({ items, reverse, importingItems, className }: ItemGridProps) {
  const openAssetDialog = useAssetDialogStore((state) => state.openAssetDialog);
  const box = useRef<HTMLDivElement | null>(null);
  const [columns, setColumns] = useState(0);
  const [overscan, setOverscan] = useState(0);
  // Measured before the first paint, so that the grid is drawn with its cards at once rather than
  // empty first. Later resizes are taken at most every 50 ms.
  useLayoutEffect(() => {
    const element = box.current;
    if (!element) return;
    let last = 0;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const measure = () => {
      timer = undefined;
      last = Date.now();
      const style = getComputedStyle(element);
      const width = element.clientWidth - parseFloat(style.paddingLeft || "0") - parseFloat(style.paddingRight || "0");
      setColumns((current) => columnCountFor(width, current));
    };
    const resized = () => {
      timer ??= setTimeout(measure, throttleDelay(Date.now(), last, 50));
    };
    measure();
    const observer = new ResizeObserver(resized);
    observer.observe(element);
    window.addEventListener("resize", resized);
    return () => {
      observer.disconnect();
      window.removeEventListener("resize", resized);
      if (timer !== undefined) clearTimeout(timer);
    };
  }, []);
  useEffect(() => {
    // Once the frame that shows the first screen has been drawn.
    let timer: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(() => setOverscan(OVERSCAN));
    });
    return () => {
      cancelAnimationFrame(frame);
      if (timer !== undefined) clearTimeout(timer);
    };
  }, []);

  const entries = useMemo(() => gridEntries(items, reverse, importingItems), [items, reverse, importingItems]);
  const count = rowCount(entries.length, columns);
  // Row numbers only: a row's entries are taken when it is drawn.
  const rows = useMemo(() => Array.from({ length: count }, (_, row) => row), [count]);

  const renderEntry = (entry: GridEntry) => {
    if (entry.type === "ImportItem") {
      const data = entry.data;
      return (
        <AssetCardProgress
          key={entryKey(entry)}
          thumbnail={data.thumbnail}
          name={data.name}
          shopName={data.shopName}
          phase={data.phase}
          progress={data.progress ?? 0}
          onClick={() => void openAssetDialog(marketplaceItemId(data.zindoItemId))}
        />
      );
    }
    const item = entry.data;
    return (
      <ItemCard
        key={item.id}
        thumbnail={item.thumbnail}
        name={item.displayName}
        shopName={item.shopName}
        onClick={() => void openAssetDialog(item.id)}
      />
    );
  };

  return (
    <div
      ref={box}
      className={cn("min-h-0", className)}
      data-testid="item-grid"
      data-columns={columns}
      data-entries={entries.length}
    >
      <VirtualList
        items={rows}
        estimateSize={250}
        overscan={overscan}
        padding={16}
        className="h-full"
        renderItem={(row) => (
          <div className="grid gap-3 p-1" style={{ gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))` }}>
            {gridRow(entries, columns, row).map(renderEntry)}
          </div>
        )}
      />
    </div>
  );
});

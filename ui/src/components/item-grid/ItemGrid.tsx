// `ItemGrid`: library items as cards in as many 160 px columns as fit, import progress cards
// first. Only the rows in view (plus overscan) are rendered; a click opens the item dialog.
import { useLayoutEffect, useMemo, useRef, useState } from "react";

import type { ImportItem, Item } from "../../bindings";
import { marketplaceItemId } from "../../item-id";
import { useAssetDialogStore } from "../../stores/asset-dialog";
import { cn } from "../ui/cn";
import { AssetCardProgress } from "./AssetCardProgress";
import { chunkRows, columnCountFor, entryKey, gridEntries, type GridEntry } from "./grid-layout";
import { ItemCard } from "./ItemCard";
import { useThrottle } from "./use-throttle";
import { VirtualList } from "./VirtualList";

export type ItemGridProps = {
  items: readonly Item[];
  reverse: boolean;
  importingItems?: readonly ImportItem[];
  className?: string;
};

export function ItemGrid({ items, reverse, importingItems, className }: ItemGridProps) {
  const openAssetDialog = useAssetDialogStore((state) => state.openAssetDialog);
  const box = useRef<HTMLDivElement | null>(null);
  const [wanted, setWanted] = useState(0);
  // Measured before the first paint, so that the grid is drawn with its cards at once rather than
  // empty first.
  useLayoutEffect(() => {
    const element = box.current;
    if (!element) return;
    const measure = () => {
      const style = getComputedStyle(element);
      const width = element.clientWidth - parseFloat(style.paddingLeft || "0") - parseFloat(style.paddingRight || "0");
      setWanted((current) => columnCountFor(width, current));
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    window.addEventListener("resize", measure);
    return () => {
      observer.disconnect();
      window.removeEventListener("resize", measure);
    };
  }, []);
  // Resizing is throttled; the first measured count is taken at once.
  const throttled = useThrottle(wanted, 50);
  const columns = throttled > 0 ? throttled : wanted;

  const entries = useMemo(() => gridEntries(items, reverse, importingItems), [items, reverse, importingItems]);
  const rows = useMemo(() => chunkRows(entries, columns), [entries, columns]);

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
        padding={16}
        className="h-full"
        renderItem={(row) => (
          <div className="grid gap-3 p-1" style={{ gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))` }}>
            {row.map(renderEntry)}
          </div>
        )}
      />
    </div>
  );
}

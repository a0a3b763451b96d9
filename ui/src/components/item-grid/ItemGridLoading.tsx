// What an item grid shows while its read is on the way: pulsing card skeletons in the grid's own
// 160 px columns, so the screen says "loading" and never "empty" before the answer is in.
import { cn } from "../ui/cn";

const CARDS = 12;

export function ItemGridLoading({ className }: { className?: string }) {
  return (
    <div
      className={cn("min-h-0 overflow-hidden p-5", className)}
      data-testid="item-grid-loading"
      aria-busy="true"
      role="status"
    >
      <div className="grid grid-cols-[repeat(auto-fill,minmax(160px,1fr))] gap-3">
        {Array.from({ length: CARDS }, (_, i) => (
          <div key={i} className="flex flex-col gap-2">
            <div data-skeleton className="aspect-square w-full animate-pulse rounded-md bg-muted" />
            <div data-skeleton className="h-4 w-3/4 animate-pulse rounded-md bg-muted" />
            <div data-skeleton className="h-3 w-1/2 animate-pulse rounded-md bg-muted" />
          </div>
        ))}
      </div>
    </div>
  );
}

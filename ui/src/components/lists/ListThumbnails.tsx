// The fanned stack of up to five item pictures that stands for a list on its card and in its header.
import type { Thumbnail } from "../../bindings";
import { cn } from "../ui/cn";
import { ThumbnailImage } from "./item-views";
import { tilePlacement, type StackLayout, type StackSize } from "./logic";

export function ListThumbnails({
  size,
  layout,
  thumbnails,
  isLoading,
  pulse = true,
}: {
  size: StackSize;
  layout: StackLayout;
  thumbnails: (Thumbnail | null)[];
  isLoading: boolean;
  /** Whether loading skeletons pulse: a screen of many stacks pulses only those in view (a
   * thousand animated tiles cost the page seconds). */
  pulse?: boolean;
}) {
  const shown = !isLoading && thumbnails.length > 0 ? thumbnails.slice(0, 5) : null;
  const count = shown ? shown.length : 5;
  return (
    <div
      data-testid="list-thumbnails"
      data-tiles={shown ? shown.length : 0}
      className="relative flex size-full items-center justify-center"
    >
      {Array.from({ length: count }, (_, index) => {
        const place = tilePlacement(index, count, size, layout);
        return (
          <div
            key={index}
            data-testid={shown ? "list-thumbnail" : "list-thumbnail-skeleton"}
            className={cn(
              "absolute overflow-hidden rounded-md border-2 border-white bg-muted shadow-lg dark:border-primary/20",
              !shown && isLoading && pulse && "animate-pulse",
            )}
            style={{
              width: `${place.sizeRem}rem`,
              height: `${place.sizeRem}rem`,
              transform: `translate(${place.x}px, ${place.y}px) rotate(${place.rotate}deg)`,
              zIndex: 5 - index,
            }}
          >
            {/* The stack is only filled once it is in view: its pictures load at once. */}
            {shown && <ThumbnailImage thumbnail={shown[index] ?? null} alt="asset" eager />}
          </div>
        );
      })}
    </div>
  );
}

// `ItemCard`: the card of one library item: its picture, name (two lines) and shop (one line).
import type { Thumbnail } from "../../bindings";
import { cn } from "../ui/cn";
import { ThumbnailImage } from "./ThumbnailImage";

export function ItemCard({
  thumbnail,
  name,
  shopName,
  onClick,
  className,
}: {
  thumbnail: Thumbnail | null;
  name: string;
  shopName: string;
  onClick?: () => void;
  className?: string;
}) {
  return (
    <div
      role={onClick ? "button" : undefined}
      tabIndex={onClick ? 0 : undefined}
      onClick={onClick}
      onKeyDown={
        onClick
          ? (event) => {
              if (event.key === "Enter" || event.key === " ") {
                event.preventDefault();
                onClick();
              }
            }
          : undefined
      }
      data-testid="item-card"
      className={cn(
        "flex flex-col gap-4 rounded-xl border bg-card px-2 pt-2 pb-4 text-card-foreground shadow-[0_1px_0_rgb(0_0_0/0.05)]",
        onClick && "cursor-pointer",
        className,
      )}
    >
      <ThumbnailImage thumbnail={thumbnail} alt={name} />
      <div className="flex min-w-0 flex-col px-2">
        <p className="line-clamp-2 leading-5 break-words" title={name}>
          {name}
        </p>
        <p className="truncate text-sm text-muted-foreground">{shopName}</p>
      </div>
    </div>
  );
}

// `ItemRowCard`: a small card laid out as a row: picture, then name and shop on one line each.
import type { Thumbnail } from "../../bindings";
import { ThumbnailImage } from "./ThumbnailImage";

export function ItemRowCard({
  name,
  shopName,
  thumbnail,
}: {
  name: string;
  shopName: string;
  thumbnail: Thumbnail | null;
}) {
  return (
    <div className="flex h-20 overflow-hidden rounded-xl border bg-card p-1 text-card-foreground">
      <ThumbnailImage thumbnail={thumbnail} alt={name} className="size-[4.5rem] shrink-0" />
      <div className="flex min-w-0 flex-col px-4 py-2">
        <p className="truncate">{name}</p>
        <p className="truncate text-muted-foreground">{shopName}</p>
      </div>
    </div>
  );
}

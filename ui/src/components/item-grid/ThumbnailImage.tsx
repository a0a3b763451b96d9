// `ThumbnailImage`: an item's square picture, lazily loaded, or the placeholder without one or
// when it fails to load.
import { ImageOff } from "lucide-react";
import { useEffect, useState } from "react";

import type { Thumbnail } from "../../bindings";
import { cn } from "../ui/cn";
import { knownThumbnailSource, resolveThumbnail } from "./thumbnail-source";

/** Drawn in the theme's muted colours, so it reads as a gap on light and dark cards alike rather
 * than as a bright square, and in place of the engine's broken-picture icon and alternative text. */
export function ThumbnailPlaceholder({ alt, className }: { alt: string; className?: string }) {
  return (
    <div
      role="img"
      aria-label={alt}
      data-testid="no-image"
      className={cn("flex size-full items-center justify-center rounded-md bg-muted", className)}
    >
      <ImageOff className="size-1/3 text-muted-foreground" aria-hidden />
    </div>
  );
}

export function ThumbnailImage({
  thumbnail,
  alt,
  loading = false,
  eager = false,
  className,
}: {
  thumbnail: Thumbnail | null;
  alt: string;
  loading?: boolean;
  /** Loads the picture at once instead of when the browser finds it near the view (for
   * pictures that are only drawn once they are in view anyway). */
  eager?: boolean;
  className?: string;
}) {
  // Undefined while the picture's address is still being worked out: a neutral square then, not
  // the "no picture" placeholder, which would tell the user something that is not so.
  const [source, setSource] = useState<string | null | undefined>(() => knownThumbnailSource(thumbnail));
  const [failed, setFailed] = useState<string | null>(null);
  const kind = thumbnail?.type;
  const value = thumbnail?.value;
  useEffect(() => {
    let current = true;
    if (kind === undefined || value === undefined) {
      setSource(null);
      return;
    }
    const wanted = { type: kind, value } as Thumbnail;
    const known = knownThumbnailSource(wanted);
    if (known !== undefined) {
      setSource(known);
      return;
    }
    // Until the folder is known the previous picture stays.
    void resolveThumbnail(wanted).then((resolved) => {
      if (current) setSource(resolved);
    });
    return () => {
      current = false;
    };
  }, [kind, value]);
  return (
    // Full width unless the caller sizes it: a size of its own beside w-full would lose to it.
    <div className={cn("aspect-square", className ?? "w-full")}>
      {loading ? (
        <div className="size-full animate-pulse rounded-md bg-accent" />
      ) : source === undefined ? (
        <div data-testid="thumbnail-pending" aria-busy="true" className="size-full rounded-md bg-muted" />
      ) : source === null || failed === source ? (
        <ThumbnailPlaceholder alt={alt} />
      ) : (
        <img
          src={source}
          alt={alt}
          loading={eager ? "eager" : "lazy"}
          decoding="async"
          draggable={false}
          onError={() => setFailed(source)}
          className="size-full rounded-md bg-muted object-cover"
        />
      )}
    </div>
  );
}

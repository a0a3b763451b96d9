// The dialog header's picture of the item: a marketplace URL, or a file of the thumbnails folder.
import { useEffect, useState } from "react";

import type { Thumbnail } from "../../bindings";
import { appDataDir, convertFileSrc } from "../../bindings/framework";
import { ThumbnailPlaceholder } from "../item-grid/ThumbnailImage";

let dataDir: Promise<string | null> | undefined;
function thumbnailsFolder(): Promise<string | null> {
  dataDir ??= appDataDir().then((r) => {
    if (r.status === "error") {
      console.error(r.error);
      dataDir = undefined;
      return null;
    }
    return `${r.data}/thumbnails`;
  });
  return dataDir;
}

export function ItemThumbnail({
  thumbnail,
  alt,
  className,
}: {
  thumbnail: Thumbnail | null;
  alt: string;
  className?: string;
}) {
  const [src, setSrc] = useState<string | null>(null);
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    let current = true;
    setFailed(false);
    if (!thumbnail) setSrc(null);
    else if (thumbnail.type === "url") setSrc(thumbnail.value);
    else {
      setSrc(null);
      void thumbnailsFolder().then((folder) => {
        if (current && folder) setSrc(convertFileSrc(`${folder}/${thumbnail.value}`));
      });
    }
    return () => {
      current = false;
    };
  }, [thumbnail]);
  return (
    <div className={`flex items-center justify-center overflow-hidden rounded-md bg-muted ${className ?? ""}`}>
      {src && !failed ? (
        <img src={src} alt={alt} className="size-full object-cover" loading="lazy" onError={() => setFailed(true)} />
      ) : (
        <ThumbnailPlaceholder alt={alt} />
      )}
    </div>
  );
}

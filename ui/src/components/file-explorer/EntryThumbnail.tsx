// A small WebP picture of an image entry, made by the native side at the size asked.
import { Image } from "lucide-react";
import { useEffect, useState } from "react";

import { commands } from "../../bindings";

export type ThumbnailSize = "Preview64x64" | "Preview24x24";

export function EntryThumbnail({
  id,
  workdir,
  name,
  size,
}: {
  id: string;
  workdir: string[];
  name: string;
  size: ThumbnailSize;
}) {
  const px = size === "Preview64x64" ? 64 : 24;
  const [state, setState] = useState<{ key: string; data: string | null } | null>(null);
  const key = JSON.stringify([id, workdir, name, size]);
  useEffect(() => {
    let current = true;
    commands.loadImagePreview(id, workdir, name, size).then(
      (result) => {
        if (!current) return;
        setState({ key, data: result.status === "ok" ? result.data : null });
      },
      (error: unknown) => {
        console.error(error);
        if (current) setState({ key, data: null });
      },
    );
    return () => {
      current = false;
    };
    // `key` holds every input; the array itself is new on each render.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);
  if (!state || state.key !== key)
    return <div className="shrink-0 animate-pulse rounded-sm bg-muted" style={{ width: px, height: px }} />;
  if (state.data === null) return <Image size={px} className="shrink-0 text-muted-foreground" aria-hidden />;
  return (
    <img
      src={`data:image/webp;base64,${state.data}`}
      alt=""
      className="shrink-0 object-contain"
      style={{ width: px, height: px }}
    />
  );
}

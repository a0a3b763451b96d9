// `ThumbnailPicker`: the square picture of a hand-made item; a click picks an image, which the
// native side prepares in the thumbnails folder.
import { ImageIcon } from "lucide-react";
import { useState } from "react";
import { toast } from "sonner";

import { commands } from "../../bindings";
import { openDialog } from "../../bindings/framework";
import { ThumbnailImage } from "../item-grid/ThumbnailImage";
import { Spinner } from "../ui/loading";
import { cn } from "../ui/cn";

const IMAGE_EXTENSIONS = ["jpg", "jpeg", "png", "gif", "bmp", "ico", "webp", "svg", "psd"];

export function ThumbnailPicker({
  filename,
  setFilename,
  className,
}: {
  filename: string | null;
  setFilename: (name: string) => void;
  className?: string;
}) {
  const [importing, setImporting] = useState(false);
  const pick = async () => {
    const picked = await openDialog({
      multiple: false,
      directory: false,
      canCreateDirectories: false,
      filters: [{ name: "Images", extensions: IMAGE_EXTENSIONS }],
    });
    if (picked.status === "error") {
      console.error(picked.error);
      return;
    }
    const path = Array.isArray(picked.data) ? (picked.data[0] ?? null) : picked.data;
    if (path === null) return;
    setImporting(true);
    try {
      const result = await commands.importThumbnail(path);
      if (result.status === "error") toast.error(result.error);
      else setFilename(result.data);
    } catch (error) {
      toast.error(String(error));
    } finally {
      setImporting(false);
    }
  };
  return (
    <button
      type="button"
      disabled={importing}
      onClick={() => void pick()}
      data-testid="thumbnail-picker"
      className={cn(
        "group relative aspect-square w-full max-w-[250px] cursor-pointer overflow-hidden rounded-lg",
        className,
      )}
    >
      <ThumbnailImage
        thumbnail={filename === null ? null : { type: "filename", value: filename }}
        alt=""
        className="size-full"
      />
      <span className="absolute inset-0 flex items-center justify-center bg-black/50 opacity-0 transition-opacity group-hover:opacity-100">
        <ImageIcon className="size-8 text-white" aria-hidden />
      </span>
      {importing && (
        <span className="absolute inset-0 flex items-center justify-center bg-black/50">
          <Spinner className="size-8 text-white" />
        </span>
      )}
    </button>
  );
}

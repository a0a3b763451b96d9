// A path in small monospaced type: the head gives way first, the last component is cut last.
import { Copy } from "lucide-react";
import { toast } from "sonner";

import { useI18nStore } from "../../i18n/store";
import { cn } from "../ui/cn";
import { splitPath } from "./path-text";

export function PathText({
  path,
  className,
  noCopyButton = false,
}: {
  path: string;
  className?: string;
  noCopyButton?: boolean;
}) {
  const copied = useI18nStore((state) => state.i18n.misc.copiedToClipboard);
  const { head, last } = splitPath(path);
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(path);
      toast.success(copied);
    } catch (error) {
      console.error(error);
    }
  };
  return (
    <div className={cn("flex min-w-0 items-center font-mono text-sm", className)} title={path} data-testid="path-text">
      {/* No gap between the two parts: a cut head followed by a gap reads as a space in the path. */}
      <span className="min-w-8 shrink truncate text-muted-foreground">{head}</span>
      {/* The last part does not shrink while the head can: it is cut only when it alone is
          wider than the row less the head's least width and the copy button. */}
      <span className="max-w-[calc(100%-3.75rem)] shrink-0 truncate">{last}</span>
      {!noCopyButton && (
        <button
          type="button"
          aria-label={copied}
          onClick={() => void copy()}
          className="ml-1 inline-flex size-6 shrink-0 cursor-pointer items-center justify-center rounded-md hover:bg-accent"
        >
          <Copy className="size-3" aria-hidden />
        </button>
      )}
    </div>
  );
}

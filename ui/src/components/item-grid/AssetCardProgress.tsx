// `AssetCardProgress`: the large card of a marketplace item being imported, with its progress
// drawn as a layer behind the card. A card that turns completed while shown celebrates for two
// seconds, then fades to a plain card; one that was already completed is plain from the start.
import { Check } from "lucide-react";

import type { ImportPhase } from "../../bindings";
import { useI18nStore } from "../../i18n/store";
import { progressStatus, shownProgress, type ImportCardProps } from "../import/progress";
import { useCompletionHighlight } from "../import/use-completion-highlight";
import { actAsButton } from "../ui/activate-keys";
import { cn } from "../ui/cn";
import { ThumbnailImage } from "./ThumbnailImage";

const COMPLETED: readonly ImportPhase[] = ["Completed"];

export function AssetCardProgress({ thumbnail, name, shopName, phase, progress, onClick, className }: ImportCardProps) {
  const texts = useI18nStore((state) => state.i18n);
  const { completed, doneWhenFirstShown, justCompleted, fadingOut } = useCompletionHighlight(phase, COMPLETED);
  const value = shownProgress(phase, progress);
  const status = progressStatus(texts.asset.import, phase, progress);

  return (
    <div
      {...actAsButton(onClick)}
      data-testid="import-card"
      data-phase={phase}
      className={cn(
        "relative flex w-full flex-col gap-4 rounded-xl border bg-card px-2 pt-2 pb-4 text-card-foreground transition-all duration-300",
        onClick && "cursor-pointer",
        completed && !fadingOut && "shadow-lg ring-2 ring-green-500/50",
        completed && fadingOut && "ring-0 ring-green-500/0",
        className,
      )}
    >
      <div
        aria-hidden
        className={cn(
          "absolute -inset-1 -z-10 rounded-2xl transition-[width] duration-300 ease-in-out",
          !completed && "skeleton-wave",
          justCompleted && "bg-green-500/20",
          completed && fadingOut && "bg-transparent",
        )}
        style={{ width: `calc(${value}% + 8px)` }}
      />
      <ThumbnailImage thumbnail={thumbnail} alt={name ?? ""} />
      <div className="flex min-w-0 flex-col px-2">
        <p className="truncate" title={name ?? undefined}>
          {name}
        </p>
        <p className="truncate text-sm text-muted-foreground">{shopName}</p>
      </div>
      {/* In the card's flow, so that on a narrow card the status wraps onto a second line (the
          card grows) instead of being cut or drawn past the edge. */}
      <div className="-mt-2 -mb-2 flex min-h-4 min-w-0 justify-end px-1 text-right">
        {completed && !doneWhenFirstShown ? (
          <span
            className={cn(
              "flex items-center gap-1 text-xs text-green-600 transition-colors duration-300",
              fadingOut && "text-transparent",
            )}
          >
            <Check className="size-4" aria-hidden />
            {texts.general.completed}
          </span>
        ) : (
          status && <span className="text-xs text-muted-foreground wrap-anywhere">{status}</span>
        )}
      </div>
    </div>
  );
}

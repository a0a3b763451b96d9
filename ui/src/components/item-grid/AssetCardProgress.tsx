// `AssetCardProgress`: the large card of a marketplace item being imported, with its progress
// drawn as a layer behind the card. A card that turns completed while shown celebrates for two
// seconds, then fades to a plain card; one that was already completed is plain from the start.
import { Check } from "lucide-react";
import { useEffect, useState } from "react";

import type { ImportPhase, Thumbnail } from "../../bindings";
import { useI18nStore } from "../../i18n/store";
import { progressStatus, shownProgress } from "../import/progress";
import { activateOnEnterOrSpace } from "../ui/activate-keys";
import { cn } from "../ui/cn";
import { ThumbnailImage } from "./ThumbnailImage";

export function AssetCardProgress({
  thumbnail,
  name,
  shopName,
  phase,
  progress,
  onClick,
  className,
}: {
  thumbnail: Thumbnail | null;
  name: string | null;
  shopName: string | null;
  phase: ImportPhase;
  progress: number;
  onClick?: () => void;
  className?: string;
}) {
  const texts = useI18nStore((state) => state.i18n);
  const completed = phase === "Completed";
  const [completedOnMount] = useState(completed);
  const [fadingOut, setFadingOut] = useState(completedOnMount);
  useEffect(() => {
    if (!completed) {
      setFadingOut(false);
      return;
    }
    if (completedOnMount) {
      setFadingOut(true);
      return;
    }
    const timer = setTimeout(() => setFadingOut(true), 2000);
    return () => clearTimeout(timer);
  }, [completed, completedOnMount]);

  const value = shownProgress(phase, progress);
  const justCompleted = completed && !completedOnMount && !fadingOut;
  const status = progressStatus(texts.asset.import, phase, progress);

  return (
    <div
      role={onClick ? "button" : undefined}
      tabIndex={onClick ? 0 : undefined}
      onClick={onClick}
      onKeyDown={activateOnEnterOrSpace(onClick)}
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
        {completed && !completedOnMount ? (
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

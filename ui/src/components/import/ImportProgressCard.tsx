// `ImportProgressCard`: one import as a row card, with a progress layer behind its content that
// highlights green for two seconds when the import completes while the card is shown.
import { CircleCheck, FastForward, OctagonAlert } from "lucide-react";
import { useEffect, useState } from "react";

import type { ImportPhase, Thumbnail } from "../../bindings";
import { useI18nStore } from "../../i18n/store";
import { ThumbnailImage } from "../item-grid/ThumbnailImage";
import { activateOnEnterOrSpace } from "../ui/activate-keys";
import { cn } from "../ui/cn";
import { progressStatus, shownProgress } from "./progress";

const HIGHLIGHT_MS = 2000;

function isDone(phase: ImportPhase): boolean {
  return phase === "Completed" || phase === "DownloadSkipped";
}

export function ImportProgressCard({
  thumbnail,
  name,
  shopName,
  phase,
  progress,
  onClick,
  className,
}: {
  thumbnail: Thumbnail | null;
  name: string;
  shopName: string;
  phase: ImportPhase;
  progress: number;
  onClick?: () => void;
  className?: string;
}) {
  const texts = useI18nStore((state) => state.i18n);
  const [isAllDoneOnMount] = useState(() => isDone(phase));
  const [isFadingOut, setFadingOut] = useState(false);
  const isCompleted = phase === "Completed";
  const isSkippedFileDownload = phase === "DownloadSkipped";
  useEffect(() => {
    if (!isCompleted) {
      setFadingOut(false);
      return;
    }
    const timer = setTimeout(() => setFadingOut(true), HIGHLIGHT_MS);
    return () => clearTimeout(timer);
  }, [isCompleted]);
  const value = shownProgress(phase, progress);
  const status = progressStatus(texts.asset.import, phase, progress);
  const highlighted = isCompleted && !isAllDoneOnMount && !isFadingOut;
  return (
    <div
      role={onClick ? "button" : undefined}
      tabIndex={onClick ? 0 : undefined}
      onClick={onClick}
      onKeyDown={activateOnEnterOrSpace(onClick)}
      data-testid="import-progress-card"
      data-phase={phase}
      data-highlighted={highlighted || undefined}
      className={cn(
        "relative flex h-20 shrink-0 items-center gap-3 overflow-hidden rounded-lg border bg-card p-1 text-card-foreground transition-all duration-300",
        onClick && "cursor-pointer",
        isCompleted && "ring-1 ring-green-500/30",
        highlighted && "shadow-lg ring-2 ring-green-500/50",
        className,
      )}
    >
      <div
        data-testid="import-progress-layer"
        style={{ width: `calc(${value}% + 8px)` }}
        className={cn(
          "pointer-events-none absolute inset-y-0 -left-1 rounded-xl transition-[width,background-color] duration-300 ease-in-out",
          !isDone(phase) && "skeleton-wave-slim",
          highlighted ? "bg-green-500/20" : isDone(phase) && "bg-transparent",
        )}
      />
      <ThumbnailImage thumbnail={thumbnail} alt={name} className="relative size-[4.5rem] shrink-0 rounded-md" />
      <div className="relative flex h-full min-w-0 flex-1 flex-col py-1 pr-2">
        <p className="truncate font-medium" title={name}>
          {name}
        </p>
        <p className="truncate text-sm text-muted-foreground">{shopName}</p>
        <div className="mt-auto flex justify-end text-xs" data-testid="import-progress-state">
          {isCompleted && (
            <span className="flex items-center gap-1 text-green-600">
              <CircleCheck size={16} aria-hidden />
              {texts.general.completed}
            </span>
          )}
          {isSkippedFileDownload && (
            <span className="flex items-center gap-1 text-muted-foreground">
              <FastForward size={16} aria-hidden />
              {texts.asset.import.downloadSkipped}
            </span>
          )}
          {status !== null && <span>{status}</span>}
          {phase === "Failed" && (
            <span className="flex items-center gap-1 text-destructive">
              <OctagonAlert size={16} aria-hidden />
              {texts.asset.import.failed}
            </span>
          )}
        </div>
      </div>
    </div>
  );
}

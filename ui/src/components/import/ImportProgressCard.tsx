// `ImportProgressCard`: one import as a row card, with a progress layer behind its content that
// highlights green for two seconds when the import completes while the card is shown.
import { CircleCheck, FastForward, OctagonAlert } from "lucide-react";

import type { ImportPhase } from "../../bindings";
import { useI18nStore } from "../../i18n/store";
import { ThumbnailImage } from "../item-grid/ThumbnailImage";
import { actAsButton } from "../ui/activate-keys";
import { cn } from "../ui/cn";
import { progressStatus, shownProgress, type ImportCardProps } from "./progress";
import { useCompletionHighlight } from "./use-completion-highlight";

// The phases of an import that has ended well: no moving wave, and a card first shown in one
// never celebrates.
const FINISHED: readonly ImportPhase[] = ["Completed", "DownloadSkipped"];

export function ImportProgressCard({
  thumbnail,
  name,
  shopName,
  phase,
  progress,
  onClick,
  className,
}: ImportCardProps) {
  const texts = useI18nStore((state) => state.i18n);
  const { completed: isCompleted, justCompleted: highlighted } = useCompletionHighlight(phase, FINISHED);
  const isSkippedFileDownload = phase === "DownloadSkipped";
  const done = FINISHED.includes(phase);
  const value = shownProgress(phase, progress);
  const status = progressStatus(texts.asset.import, phase, progress);
  return (
    <div
      {...actAsButton(onClick)}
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
          !done && "skeleton-wave-slim",
          highlighted ? "bg-green-500/20" : done && "bg-transparent",
        )}
      />
      <ThumbnailImage thumbnail={thumbnail} alt={name ?? ""} className="relative size-[4.5rem] shrink-0 rounded-md" />
      <div className="relative flex h-full min-w-0 flex-1 flex-col py-1 pr-2">
        <p className="truncate font-medium" title={name ?? undefined}>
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

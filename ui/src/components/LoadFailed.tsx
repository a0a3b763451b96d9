// A styled message inside the layout for a read that failed outright (the program stopped, the
// connection dropped) or a screen whose module did not load, with a way to try again.
import { CircleAlert, RotateCw } from "lucide-react";

import { useI18nStore } from "../i18n/store";
import { buttonClass } from "./ui/button";

export function LoadFailed({ title, detail, onRetry }: { title: string; detail?: string; onRetry: () => void }) {
  const retry = useI18nStore((state) => state.i18n.misc.connectionFailed.retry);
  return (
    <div
      role="alert"
      data-testid="load-failed"
      className="flex h-full flex-col items-center justify-center gap-4 p-8 text-center"
    >
      <CircleAlert className="size-16 text-destructive" aria-hidden />
      <p className="font-medium">{title}</p>
      {detail && <p className="max-w-lg text-sm break-words text-muted-foreground">{detail}</p>}
      <button type="button" className={buttonClass("outline", "h-9 px-4")} onClick={onRetry}>
        <RotateCw className="size-4" aria-hidden />
        {retry}
      </button>
    </div>
  );
}

/** The error view of a route: its screen failed to load or threw while drawing. */
export function RouteLoadFailed({ error, reset }: { error: unknown; reset: () => void }) {
  const texts = useI18nStore((state) => state.i18n.misc.connectionFailed);
  const detail = error instanceof Error ? error.message : String(error);
  // A module that failed to arrive is asked again by loading the page afresh; any other fault
  // is drawn again in place.
  const moduleMissing = /dynamically imported module|Importing a module script failed|error loading dynamically/i.test(
    detail,
  );
  return (
    <LoadFailed
      title={texts.screen}
      detail={detail}
      onRetry={() => {
        if (moduleMissing) window.location.reload();
        else reset();
      }}
    />
  );
}

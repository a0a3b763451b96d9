// The update card and its dialog: downloads the release as a background task, shows its progress,
// and installs it. The install is offered only once the task ended "Completed"; any other end of
// the download, or a download that could not start, is shown in the dialog and as a toast.
import { useEffect, useRef, useState } from "react";
import { toast } from "sonner";

import { commands, events, type TaskStatus } from "../../bindings";
import { useI18nStore } from "../../i18n/store";
import { Button } from "../ui/button";
import { DialogFooter, DialogHeader, ModalDialog } from "../ui/dialog";
import { updateView } from "./update-state";

export function UpdateCard() {
  const texts = useI18nStore((state) => state.i18n);
  const update = texts.notification.update;
  const [open, setOpen] = useState(false);
  const [percentage, setPercentage] = useState(0);
  const [outcome, setOutcome] = useState<TaskStatus | null>(null);
  const [autoRestart, setAutoRestart] = useState(false);
  const [taskId, setTaskId] = useState<number | null>(null);
  const autoRestartRef = useRef(autoRestart);
  autoRestartRef.current = autoRestart;
  const starting = useRef(false);

  const changeOpen = async (next: boolean) => {
    setOpen(next);
    if (!next || taskId !== null || starting.current) return;
    starting.current = true;
    setOutcome(null);
    setPercentage(0);
    const result = await commands.downloadUpdate();
    starting.current = false;
    if (result.status === "error") {
      // Nothing will follow: the dialog stops waiting, and opening it again tries anew.
      setOutcome("Failed");
      toast.error(update.downloadError, { description: result.error });
      return;
    }
    setTaskId(result.data);
  };

  useEffect(() => {
    if (taskId === null) return;
    let live = true;
    const unlisten = events.updateProgress.listen((event) => {
      if (live) setPercentage(event.payload.progress * 100);
    });
    void commands.waitForTaskCompletion(taskId).then(async (result) => {
      if (!live) return;
      if (result.status === "error") {
        // The task can no longer be followed: a failure all the same, and the next open retries.
        console.error(result.error);
        setOutcome("Failed");
        setTaskId(null);
        toast.error(update.downloadError, { description: result.error });
        return;
      }
      setOutcome(result.data);
      if (result.data === "Completed") {
        if (autoRestartRef.current) void commands.installUpdate();
        return;
      }
      console.error("Update task doesn't success:", result.data);
      const failure = result.data === "Failed" ? await commands.getTaskError(taskId) : null;
      if (!live) return;
      // A new download may be asked for by opening the dialog again.
      setTaskId(null);
      toast.error(update.downloadError, {
        description: failure?.status === "ok" ? (failure.data ?? undefined) : undefined,
      });
    });
    return () => {
      live = false;
      void unlisten.then((stop) => stop());
    };
  }, [taskId, update.downloadError]);

  const view = updateView(percentage, outcome);
  return (
    <div
      className="flex w-full items-center justify-between gap-4 rounded-xl border border-primary p-4 ring-4 ring-primary/20"
      data-testid="update-card"
    >
      <div className="flex items-center gap-3">
        <img src="/zindo_icon_logo.svg" alt="Icon" className="size-8" />
        <span className="font-bold">{update.card.title}</span>
      </div>
      <Button onClick={() => void changeOpen(true)}>{update.card.action}</Button>
      <ModalDialog
        open={open}
        onOpenChange={(next) => void changeOpen(next)}
        label={update.dialog.title}
        className="max-w-lg"
      >
        <DialogHeader
          title={update.dialog.title}
          description={
            view.completed
              ? update.dialog.description.completed
              : view.failed
                ? update.dialog.description.failed
                : update.dialog.description.inProgress
          }
        />
        <p
          className="text-sm text-muted-foreground"
          data-testid="update-percentage"
        >{`${Math.round(view.percentage)}%`}</p>
        <div
          role="progressbar"
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={Math.round(view.percentage)}
          className="h-2 w-full overflow-hidden rounded-full bg-primary/20"
        >
          <div className="h-full bg-primary transition-all" style={{ width: `${view.percentage}%` }} />
        </div>
        <label className="flex cursor-pointer items-center justify-center gap-2 text-sm">
          <input type="checkbox" checked={autoRestart} onChange={(event) => setAutoRestart(event.target.checked)} />
          {update.dialog.autoRestart}
        </label>
        <DialogFooter className="sm:justify-between">
          <Button variant="outline" onClick={() => void changeOpen(false)}>
            {texts.general.cancel}
          </Button>
          <Button disabled={!view.installEnabled} onClick={() => void commands.installUpdate()}>
            {update.dialog.install}
          </Button>
        </DialogFooter>
      </ModalDialog>
    </div>
  );
}

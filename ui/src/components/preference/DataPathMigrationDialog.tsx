// Moves the whole item directory to a new place, showing the copy's progress; the move can be
// cancelled while it runs. The old location stays in use until the copy has succeeded.
import { CircleAlert } from "lucide-react";
import { useState } from "react";
import { toast } from "sonner";

import { commands, events, type UnlistenFn } from "../../bindings";
import { useI18nStore } from "../../i18n/store";
import { usePreferenceStore } from "../../stores/preference";
import { useThrottle } from "../item-grid/use-throttle";
import { Button } from "../ui/button";
import { DialogFooter, DialogHeader, ModalDialog } from "../ui/dialog";
import { Spinner } from "../ui/loading";
import { ItemDirectoryPathInput } from "./ItemDirectoryPathInput";
import type { PathValidationState } from "./path-text";
import { PathText } from "./PathText";

export function DataPathMigrationDialog() {
  const texts = useI18nStore((state) => state.i18n);
  const dialog = texts.preference.dataPath.dialog;
  const currentPath = usePreferenceStore((state) => state.preference?.item_directory_path ?? "");
  const [open, setOpen] = useState(false);
  const [newPath, setNewPath] = useState("");
  const [validation, setValidation] = useState<PathValidationState>(null);
  const [inProgress, setInProgress] = useState(false);
  const [taskId, setTaskId] = useState<number | null>(null);
  const [cancelling, setCancelling] = useState(false);
  const [message, setMessage] = useState("");
  const [percentage, setPercentage] = useState(0);
  const shownMessage = useThrottle(message, 100);
  const shownPercentage = useThrottle(percentage, 10);

  const openDialog = () => {
    setNewPath("");
    setMessage("");
    setValidation(null);
    setTaskId(null);
    setInProgress(false);
    setCancelling(false);
    setPercentage(0);
    setOpen(true);
  };

  const close = () => {
    setOpen(false);
    setInProgress(false);
  };

  const migrate = async () => {
    setInProgress(true);
    let unlisten: UnlistenFn | undefined;
    try {
      unlisten = await events.progressEvent.listen((event) => {
        setMessage(event.payload.message);
        setPercentage(event.payload.percentage);
      });
      const started = await commands.migrateItemDirectoryPath(newPath);
      if (started.status === "error") {
        console.error(started.error);
        toast.error(dialog.migration.result.error);
        return;
      }
      setTaskId(started.data);
      const waited = await commands.waitForTaskCompletion(started.data);
      if (waited.status === "error") {
        console.error(waited.error);
        toast.error(dialog.migration.result.error);
        return;
      }
      if (waited.data === "Completed") {
        toast.success(dialog.migration.result.success);
        void usePreferenceStore.getState().fetchPreference();
      } else if (waited.data === "Cancelled") {
        toast.error(dialog.migration.result.cancelled);
      } else {
        const failure = await commands.getTaskError(started.data);
        if (failure.status === "error") {
          console.error(failure.error);
          toast.error(dialog.migration.result.error);
        } else {
          toast.error(dialog.migration.result.error, { description: failure.data ?? undefined });
        }
      }
    } finally {
      unlisten?.();
      close();
    }
  };

  const cancel = async () => {
    if (taskId === null) return;
    setCancelling(true);
    const result = await commands.cancelTaskRequest(taskId);
    if (result.status === "error") console.error(result.error);
  };

  return (
    <>
      <Button variant="outline" onClick={openDialog} data-testid="change-data-path">
        {texts.general.change}
      </Button>
      <ModalDialog
        open={open}
        // While the move runs neither Escape nor a click outside closes the dialog.
        onOpenChange={(next) => {
          if (!next && inProgress) return;
          setOpen(next);
        }}
        dismissOnOutsideClick={!inProgress}
        label={dialog.title}
        className="max-w-[40rem]"
      >
        <DialogHeader title={dialog.title} description={dialog.description} />
        {inProgress ? (
          <div className="flex flex-col gap-3" data-testid="migration-progress">
            <p className="text-center text-muted-foreground">{dialog.migration.inProgress}</p>
            <PathText path={shownMessage} noCopyButton />
            <div
              role="progressbar"
              aria-valuemin={0}
              aria-valuemax={100}
              aria-valuenow={Math.round(shownPercentage)}
              className="h-2 w-full overflow-hidden rounded-full bg-primary/20"
            >
              <div
                className="h-full bg-primary transition-all"
                style={{ width: `${Math.min(100, Math.max(0, shownPercentage))}%` }}
              />
            </div>
            <DialogFooter className="sm:justify-center">
              <Button variant="secondary" disabled={cancelling} onClick={() => void cancel()}>
                {cancelling && <Spinner />}
                {texts.general.cancel}
              </Button>
            </DialogFooter>
          </div>
        ) : (
          <>
            <div className="flex items-end justify-between gap-4">
              <div className="flex min-w-0 flex-col gap-1">
                <span className="text-sm font-medium">{dialog.currentPath}</span>
                <PathText path={currentPath} />
              </div>
              <Button variant="outline" onClick={() => void commands.openFileInExplorer(currentPath)}>
                {texts.general.open}
              </Button>
            </div>
            <ItemDirectoryPathInput
              value={newPath}
              onChange={setNewPath}
              inputValidationState={validation}
              setInputValidationState={setValidation}
            />
            <div className="flex items-center justify-center gap-2 text-sm">
              <CircleAlert className="size-5 text-primary" aria-hidden />
              {dialog.footerNotice}
            </div>
            <DialogFooter className="sm:justify-between">
              <Button variant="outline" onClick={() => setOpen(false)}>
                {texts.general.cancel}
              </Button>
              <Button disabled={validation !== "Valid"} onClick={() => void migrate()}>
                {texts.general.change}
              </Button>
            </DialogFooter>
          </>
        )}
      </ModalDialog>
    </>
  );
}

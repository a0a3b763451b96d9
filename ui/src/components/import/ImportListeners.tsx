// The four listeners of the import pipeline's events. They render nothing; each resubscribes
// when the values it uses change and drops deliveries that arrive after it went away.
import { toast } from "sonner";

import { events } from "../../bindings";
import { useSubscription } from "../../bindings/use-subscription";
import { placeholder } from "../../i18n/catalogue";
import { useI18nStore } from "../../i18n/store";
import { useDownloadManagerStore } from "../../stores/download-manager";
import { useImportingItemsStore } from "../../stores/importing-items";
import { useItemsStore } from "../../stores/items";
import { useNotificationStore } from "../../stores/notification";
import { Button } from "../ui/button";
import { importStartedDescription } from "./progress";

export function ImportFailedListener() {
  const texts = useI18nStore((state) => state.i18n.asset.importFailed);
  useSubscription(
    (isDisposed) =>
      events.importFailedEvent.listen(({ payload }) => {
        if (isDisposed()) return;
        const title =
          typeof payload.name === "string" && payload.name !== ""
            ? placeholder(texts.itemNameAvailable, [payload.name])
            : texts.itemNameUnavailable;
        toast.error(title, {
          description: <span className="text-muted-foreground">{payload.error}</span>,
        });
      }),
    "Failed to listen import failed event:",
    [texts],
  );
  return null;
}

export function ImportProgressListener() {
  const update = useImportingItemsStore((state) => state.updateImportingItems);
  useSubscription(
    (isDisposed) =>
      events.importProgressEvent.listen(({ payload }) => {
        if (!isDisposed()) update(payload.items);
      }),
    "Failed to listen import progress event:",
    [update],
  );
  return null;
}

export function ImportStartedListener() {
  const texts = useI18nStore((state) => state.i18n.asset.import.importStarted);
  const skipFileDownload = useDownloadManagerStore((state) => state.skipFileDownload);
  useSubscription(
    (isDisposed) =>
      events.importStartedEvent.listen(({ payload }) => {
        if (isDisposed()) return;
        void useItemsStore.getState().refreshItems();
        const id = toast.info(skipFileDownload ? texts.downloadDisabled : texts.downloadEnabled, {
          duration: 3000,
          description: (
            <div className="flex items-center gap-2">
              <span className="flex-1 text-muted-foreground">
                {importStartedDescription(payload.itemName, payload.variationName, payload.shopName)}
              </span>
              <Button
                variant="outline"
                className="h-8 px-3"
                onClick={() => {
                  useDownloadManagerStore.getState().setOpen(true);
                  toast.dismiss(id);
                }}
              >
                {texts.action}
              </Button>
            </div>
          ),
        });
      }),
    "Failed to listen import started event:",
    [texts, skipFileDownload],
  );
  return null;
}

export function NewNotificationListener() {
  useSubscription(
    () =>
      events.newNotificationEvent.listen(() => {
        void useNotificationStore.getState().refreshNotifications();
      }),
    "Failed to listen new notification event:",
    [],
  );
  return null;
}

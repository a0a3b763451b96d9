// Two notices for a marketplace link whose import did not start: the queue could not take its
// downloads, or the item is private or deleted. Each opens on its event and only needs closing.
import { CircleSlash, Construction } from "lucide-react";
import { useState, type ReactNode } from "react";

import { events, type TypedEvent } from "../../bindings";
import { useSubscription } from "../../bindings/use-subscription";
import { placeholder } from "../../i18n/catalogue";
import { useI18nStore } from "../../i18n/store";
import { Button } from "../ui/button";
import { ModalDialog } from "../ui/dialog";

/** The number of files the import queue takes at once. */
export const IMPORT_QUEUE_LIMIT = 10;

function useOpenOnEvent(event: TypedEvent<unknown>, failure: string): [boolean, (open: boolean) => void] {
  const [open, setOpen] = useState(false);
  useSubscription(
    (isDisposed) =>
      event.listen(() => {
        if (!isDisposed()) setOpen(true);
      }),
    failure,
    [event, failure],
  );
  return [open, setOpen];
}

function Notice(props: {
  open: boolean;
  setOpen: (open: boolean) => void;
  label: string;
  description: string;
  testId: string;
  children: ReactNode;
  footer: ReactNode;
}) {
  return (
    <ModalDialog open={props.open} onOpenChange={props.setOpen} label={props.label} className="sm:max-w-lg">
      <div data-testid={props.testId} className="flex flex-col items-center gap-3 text-center">
        <p className="sr-only">{props.description}</p>
        {props.children}
      </div>
      <div className="flex justify-center">{props.footer}</div>
    </ModalDialog>
  );
}

export function ImportQueueFullDialog() {
  const [open, setOpen] = useOpenOnEvent(
    events.importQueueFullEvent as TypedEvent<unknown>,
    "Failed to listen import queue full event:",
  );
  const texts = useI18nStore((state) => state.i18n);
  const t = texts.asset.import.queueFull;
  const description = placeholder(t.description, [IMPORT_QUEUE_LIMIT]);
  return (
    <Notice
      open={open}
      setOpen={setOpen}
      label={t.title}
      description={description}
      testId="import-queue-full-dialog"
      footer={<Button onClick={() => setOpen(false)}>{texts.general.ok}</Button>}
    >
      <CircleSlash className="size-12 text-primary" aria-hidden />
      <p className="text-lg font-semibold" aria-hidden>
        {t.title}
      </p>
      <p className="text-muted-foreground" aria-hidden>
        {description}
      </p>
    </Notice>
  );
}

export function ImportItemNotSupportedDialog() {
  const [open, setOpen] = useOpenOnEvent(
    events.importItemNotSupportedEvent as TypedEvent<unknown>,
    "Failed to listen import item not supported event:",
  );
  const texts = useI18nStore((state) => state.i18n);
  const t = texts.asset.import.itemNotSupported;
  return (
    <Notice
      open={open}
      setOpen={setOpen}
      label={`${t.title.line1} ${t.title.line2}`}
      description={t.description}
      testId="import-item-not-supported-dialog"
      footer={
        <Button variant="secondary" onClick={() => setOpen(false)}>
          {texts.general.close}
        </Button>
      }
    >
      <Construction className="size-12 text-primary" aria-hidden />
      <p className="text-lg font-semibold" aria-hidden>
        {t.title.line1}
        <br />
        {t.title.line2}
      </p>
      <p className="text-muted-foreground" aria-hidden>
        {t.description}
      </p>
    </Notice>
  );
}

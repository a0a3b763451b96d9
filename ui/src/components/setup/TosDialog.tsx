// The terms of use in a dialog; its agree button reports the agreement to its caller, which
// decides what to store.
import { useI18nStore } from "../../i18n/store";
import { Button, DialogFooter, DialogHeader, ModalDialog } from "../lists/controls";

// The terms as this program states them; the publisher's own text replaces it in a release.
const TERMS = [
  "Quorvel keeps a library of the goods you bought on the marketplace on this computer.",
  "Files you import are copied into the item data folder you choose; Quorvel does not send them anywhere.",
  "Use the items only as their licences on the marketplace allow.",
  "Quorvel is provided as it is, without any warranty.",
];

export function TosDialog({
  open,
  onOpenChange,
  onAgree,
}: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  onAgree: () => void;
}) {
  const texts = useI18nStore((state) => state.i18n);
  const terms = texts.setup.welcome.termsOfService;
  return (
    <ModalDialog open={open} onOpenChange={onOpenChange} label={terms.tos} className="max-w-[40rem]">
      <DialogHeader title={terms.tos} description={terms.dialogDescription} />
      <ol className="max-h-80 list-decimal overflow-auto pl-6 text-sm">
        {TERMS.map((line) => (
          <li key={line}>{line}</li>
        ))}
      </ol>
      <DialogFooter>
        <Button variant="outline" onClick={() => onOpenChange(false)}>
          {texts.general.cancel}
        </Button>
        <Button
          data-testid="tos-agree"
          onClick={() => {
            onAgree();
            onOpenChange(false);
          }}
        >
          {texts.general.ok}
        </Button>
      </DialogFooter>
    </ModalDialog>
  );
}

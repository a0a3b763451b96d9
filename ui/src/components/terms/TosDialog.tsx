// `TosDialog`: the terms of use with "close" and "agree". Its title and buttons stay Japanese
// whatever the language; the banner and the first-run wizard share it. What agreeing does is the
// caller's: the banner stores the agreement, the wizard only ticks its check box.
import { useI18nStore } from "../../i18n/store";
import { Button } from "../ui/button";
import { DialogFooter, DialogHeader, ModalDialog } from "../ui/dialog";
import { TermsOfServiceText } from "./TermsOfServiceText";

export const TOS_DIALOG_TITLE = "「Quorvel」アーリーアクセス版 個別利用規約";

export function TosDialog({
  open,
  setOpen,
  setAgreed,
}: {
  open: boolean;
  setOpen: (open: boolean) => void;
  setAgreed: () => void;
}) {
  const description = useI18nStore((state) => state.i18n.setup.welcome.termsOfService.dialogDescription);
  return (
    <ModalDialog open={open} onOpenChange={setOpen} label={TOS_DIALOG_TITLE} className="md:max-w-5xl">
      <div data-testid="tos-dialog" className="contents">
        <DialogHeader title={TOS_DIALOG_TITLE} description={description} />
        <div className="max-h-[min(calc(100vh-200px),500px)] overflow-y-auto pr-2">
          <TermsOfServiceText />
        </div>
        <DialogFooter className="sm:justify-between">
          <Button variant="outline" onClick={() => setOpen(false)}>
            閉じる
          </Button>
          <Button
            data-testid="tos-agree"
            onClick={() => {
              setAgreed();
              setOpen(false);
            }}
          >
            同意する
          </Button>
        </DialogFooter>
      </div>
    </ModalDialog>
  );
}

// `AddItemDialog`: one modal dialog with three panels and no tab strip. A panel that is not shown
// is not mounted, so each starts afresh when it is shown.
import { useI18nStore } from "../../i18n/store";
import { useAddItemDialogStore } from "../../stores/add-item-dialog";
import { DialogClose, ModalDialog } from "../ui/dialog";
import { ManualInputTab } from "./ManualInputTab";
import { ModeSelectTab } from "./ModeSelectTab";
import { ZindoInputTab } from "./ZindoInputTab";

export function AddItemDialog() {
  const { open, setOpen, tab } = useAddItemDialogStore();
  const texts = useI18nStore((state) => state.i18n);
  return (
    <ModalDialog
      open={open}
      onOpenChange={setOpen}
      label={texts.asset.addItem.modeSelect.title}
      className="md:max-w-[min(calc(100vw-4rem),800px)] sm:max-w-lg"
    >
      <div data-testid="add-item-dialog" data-tab={tab}>
        {tab === "mode-select" && <ModeSelectTab />}
        {tab === "zindo-input" && <ZindoInputTab />}
        {tab === "manual-input" && <ManualInputTab />}
      </div>
      <DialogClose label={texts.general.close} onClick={() => setOpen(false)} />
    </ModalDialog>
  );
}

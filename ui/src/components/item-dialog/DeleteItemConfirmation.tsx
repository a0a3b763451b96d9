// Asks before an item and its files are deleted; on success the dialog closes and the screens
// showing the item drop it.
import { useId, useState } from "react";
import { toast } from "sonner";

import { commands } from "../../bindings";
import { useI18nStore } from "../../i18n/store";
import { notifyItemDeleted, useAssetDialogStore } from "../../stores/asset-dialog";
import { useImportingItemsStore } from "../../stores/importing-items";
import { ModalDialog } from "../ui/dialog";
import { Spinner } from "../ui/loading";
import { ItemThumbnail } from "./ItemThumbnail";

export function DeleteItemConfirmation({
  open,
  onOpenChange,
}: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
}) {
  const i18n = useI18nStore((s) => s.i18n);
  const item = useAssetDialogStore((s) => s.item);
  const [deleting, setDeleting] = useState(false);
  const t = i18n.asset.dialog.menu.deleteConfirmation;
  const descriptionId = useId();

  const remove = async () => {
    const { id, setOpen } = useAssetDialogStore.getState();
    const shown = useAssetDialogStore.getState().item;
    setDeleting(true);
    const result = await commands
      .deleteItemById(id)
      .catch((error: unknown) => ({ status: "error" as const, error: String(error) }));
    onOpenChange(false);
    if (result.status === "error") {
      console.error(result.error);
      toast.error(t.error, { description: result.error });
    } else {
      setOpen(false);
      if (shown) notifyItemDeleted(shown);
      if (shown?.zindoItem) useImportingItemsStore.getState().deleteItemFromFrontend(shown.zindoItem.id);
      toast.success(t.success);
    }
    setDeleting(false);
  };

  return (
    <ModalDialog
      open={open}
      onOpenChange={onOpenChange}
      role="alertdialog"
      label={t.title}
      describedBy={descriptionId}
      dismissOnOutsideClick={false}
      initialFocus="[data-cancel]"
      layout="grid w-[calc(100%-1rem)] max-w-lg gap-4"
    >
      <h2 className="text-lg font-semibold">{t.title}</h2>
      <p id={descriptionId} className="text-sm text-muted-foreground">
        {t.descriptionLine1}
        <br />
        {t.descriptionLine2}
      </p>
      {item && (
        <div className="flex items-center gap-3 rounded-md border border-border p-2">
          <ItemThumbnail thumbnail={item.thumbnail} alt={item.displayName} className="size-12 shrink-0" />
          <div className="min-w-0">
            <p className="truncate font-medium">{item.displayName}</p>
            <p className="truncate text-sm text-muted-foreground">{item.shopName}</p>
          </div>
        </div>
      )}
      <div className="flex justify-between">
        <button
          type="button"
          data-cancel
          onClick={() => onOpenChange(false)}
          className="rounded-md border border-border px-4 py-2 text-sm hover:bg-accent"
        >
          {i18n.general.cancel}
        </button>
        <button
          type="button"
          disabled={deleting}
          onClick={() => void remove()}
          className="flex items-center gap-2 rounded-md bg-destructive px-4 py-2 text-sm text-white disabled:opacity-60"
        >
          {deleting && <Spinner className="size-4" />}
          {i18n.general.delete}
        </button>
      </div>
    </ModalDialog>
  );
}

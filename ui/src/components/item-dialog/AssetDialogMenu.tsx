// The item dialog's drop-down menu: copy the folder path, remove from the list, delete.
import * as Menu from "@radix-ui/react-dropdown-menu";
import { BookmarkX, Copy, Ellipsis, Trash2 } from "lucide-react";
import { useState } from "react";
import { toast } from "sonner";

import { commands } from "../../bindings";
import { useI18nStore } from "../../i18n/store";
import { notifyItemRemovedFromList, useAssetDialogStore } from "../../stores/asset-dialog";
import { DeleteItemConfirmation } from "./DeleteItemConfirmation";

const itemClass =
  "flex cursor-default items-center gap-2 rounded-sm px-2 py-1.5 text-sm outline-none data-[highlighted]:bg-accent";

export function AssetDialogMenu({ listId }: { listId?: number }) {
  const i18n = useI18nStore((s) => s.i18n);
  const [confirming, setConfirming] = useState(false);
  const t = i18n.asset.dialog.menu;

  const copyFolderPath = async () => {
    const { id } = useAssetDialogStore.getState();
    const result = await commands
      .resolveAbsolutePath(id, [], "")
      .catch((error: unknown) => ({ status: "error" as const, error: String(error) }));
    if (result.status === "error") {
      console.error(result.error);
      toast.error(t.copyFolderPath.error, { description: result.error });
      return;
    }
    try {
      await navigator.clipboard.writeText(result.data);
    } catch (error) {
      console.error(error);
      toast.error(t.copyFolderPath.error, { description: String(error) });
      return;
    }
    toast.success(t.copyFolderPath.success);
  };

  const removeFromList = async () => {
    if (listId === undefined) return;
    const { id, item, setOpen } = useAssetDialogStore.getState();
    const result = await commands
      .removeItemFromList(listId, id)
      .catch((error: unknown) => ({ status: "error" as const, error: String(error) }));
    if (result.status === "error") {
      console.error(result.error);
      toast.error(t.removeFromList.error, { description: result.error });
      return;
    }
    toast.success(t.removeFromList.success);
    if (item) notifyItemRemovedFromList(listId, item);
    setOpen(false);
  };

  return (
    <>
      <Menu.Root modal={false}>
        <Menu.Trigger asChild>
          <button type="button" aria-label="menu" className="ml-auto rounded-md p-2 hover:bg-accent">
            <Ellipsis className="size-5" />
          </button>
        </Menu.Trigger>
        <Menu.Portal>
          <Menu.Content
            align="end"
            className="z-50 min-w-48 rounded-md border border-border bg-popover p-1 text-popover-foreground shadow-md"
          >
            <Menu.Item className={itemClass} onSelect={() => void copyFolderPath()}>
              <Copy className="size-4" />
              {t.copyFolderPath.button}
            </Menu.Item>
            {listId !== undefined && (
              <Menu.Item className={`${itemClass} text-destructive`} onSelect={() => void removeFromList()}>
                <BookmarkX className="size-4" />
                {t.removeFromList.button}
              </Menu.Item>
            )}
            <Menu.Item className={`${itemClass} text-destructive`} onSelect={() => setConfirming(true)}>
              <Trash2 className="size-4" />
              {i18n.general.delete}
            </Menu.Item>
          </Menu.Content>
        </Menu.Portal>
      </Menu.Root>
      <DeleteItemConfirmation open={confirming} onOpenChange={setConfirming} />
    </>
  );
}

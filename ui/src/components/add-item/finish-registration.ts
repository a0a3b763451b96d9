// The common end of a registration: files copied, the dialog closed, the new item shown.
import { useAddItemDialogStore } from "../../stores/add-item-dialog";
import { useAssetDialogStore } from "../../stores/asset-dialog";

export async function showRegisteredItem(id: string): Promise<void> {
  useAddItemDialogStore.getState().setOpen(false);
  await useAssetDialogStore.getState().openAssetDialog(id);
}

// The modal dialog of one library item: picture, name (editable), shop, marketplace links, menu,
// and the explorer of the item's folder. It renders from the item-dialog store.

import { commands } from "../../bindings";
import { openUrl } from "../../bindings/framework";
import { useI18nStore } from "../../i18n/store";
import { useAssetDialogStore } from "../../stores/asset-dialog";
import { FileExplorer } from "../file-explorer/FileExplorer";
import { AssetDialogMenu } from "./AssetDialogMenu";
import { DialogClose, ModalDialog } from "../ui/dialog";
import { InlineEditableText } from "../ui/InlineEditableText";
import { ItemThumbnail } from "./ItemThumbnail";
import { itemPageUrl, shopPageUrl } from "./marketplace";

/** Stores a new name: the marketplace item's override, or a hand-made item's own name. */
async function renameItem(name: string): Promise<boolean> {
  const { item, updateItemNameLocally } = useAssetDialogStore.getState();
  if (!item) return false;
  const call = item.zindoItem
    ? commands.overwriteZindoItemName(item.zindoItem.id, name)
    : commands.updateUserItemName(item.id, name);
  const result = await call.catch((error: unknown) => ({ status: "error" as const, error: String(error) }));
  if (result.status === "error") {
    console.error(result.error);
    return false;
  }
  updateItemNameLocally(name);
  return true;
}

function open(url: string) {
  openUrl(url).then((r) => {
    if (r.status === "error") console.error(r.error);
  }, console.error);
}

function Header({ listId }: { listId?: number }) {
  const item = useAssetDialogStore((s) => s.item);
  const zindo = item?.zindoItem ?? null;
  // A shop whose subdomain is no DNS label gets no links.
  const itemUrl = zindo ? itemPageUrl(zindo) : null;
  const shopUrl = zindo ? shopPageUrl(zindo) : null;
  return (
    <div className="flex items-center gap-4">
      <ItemThumbnail thumbnail={item?.thumbnail ?? null} alt={item?.displayName ?? ""} className="size-20 shrink-0" />
      <div className="flex min-w-0 flex-1 flex-col justify-center gap-1">
        {item ? (
          <div className="flex min-w-0 items-center gap-2 pr-8">
            <InlineEditableText
              value={item.displayName}
              onUpdate={renameItem}
              label="name"
              className="min-w-0"
              inputClassName="text-xl font-bold"
              buttonClassName="p-1"
            />
            {itemUrl !== null && (
              <a
                href={itemUrl}
                onClick={(e) => {
                  e.preventDefault();
                  open(itemUrl);
                }}
                className="shrink-0"
              >
                <img src="/zindo_icon_logo.svg" alt="ZINDO" className="size-6" />
              </a>
            )}
            <AssetDialogMenu listId={listId} />
          </div>
        ) : (
          <div data-testid="item-name-skeleton" className="h-8 w-full max-w-96 animate-pulse rounded-md bg-muted" />
        )}
        {item ? (
          zindo && shopUrl !== null ? (
            <a
              href={shopUrl}
              onClick={(e) => {
                e.preventDefault();
                open(shopUrl);
              }}
              className="flex w-fit items-center gap-2 text-sm hover:underline"
            >
              <img src={zindo.shop.thumbnailUrl ?? ""} alt="" className="size-6 rounded-full" />
              {item.shopName}
            </a>
          ) : (
            <p className="text-sm text-muted-foreground">{item.shopName}</p>
          )
        ) : (
          <div className="h-4 w-full max-w-48 animate-pulse rounded-md bg-muted" />
        )}
      </div>
    </div>
  );
}

export function AssetDialog({ listId: givenListId }: { listId?: number }) {
  // Mounted once in the root layout: the list page names its list through the store.
  const storeListId = useAssetDialogStore((s) => s.listId);
  const listId = givenListId ?? storeListId ?? undefined;
  const isOpen = useAssetDialogStore((s) => s.open);
  const setOpen = useAssetDialogStore((s) => s.setOpen);
  const item = useAssetDialogStore((s) => s.item);
  const close = useI18nStore((s) => s.i18n.general.close);
  return (
    <ModalDialog
      open={isOpen}
      onOpenChange={setOpen}
      label={item?.displayName ?? ""}
      testId="asset-dialog"
      layout="flex max-h-[calc(100vh-2rem)] w-[calc(100%-1rem)] max-w-[62rem] flex-col gap-4"
    >
      <Header listId={listId} />
      <FileExplorer />
      <DialogClose label={close} onClick={() => setOpen(false)} />
    </ModalDialog>
  );
}

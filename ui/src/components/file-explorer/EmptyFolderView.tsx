// Shown when the folder has nothing: a marketplace item offers its page (to download again),
// a hand-made item its folder in the file manager.
import { ExternalLink, FolderOpen } from "lucide-react";

import { commands } from "../../bindings";
import { openUrl } from "../../bindings/framework";
import { useI18nStore } from "../../i18n/store";
import { useAssetDialogStore } from "../../stores/asset-dialog";
import { useDownloadManagerStore } from "../../stores/download-manager";
import { genericItemPageUrl, itemPageUrl } from "../item-dialog/marketplace";

/** Opens the marketplace page where the purchase can be downloaded again, with downloads on. */
export async function openZindoItemPage(): Promise<void> {
  const { id } = useAssetDialogStore.getState();
  if (!id.startsWith("b")) {
    console.error("Tried to open ZINDO item page for non-ZINDO item:", id);
    return;
  }
  const found = await commands.getItemById(id);
  if (found.status === "error") console.error(found.error);
  if (id.length === 1) {
    console.error("Cannot estimate ZINDO item ID from ID: ID is too short:", id);
    return;
  }
  const zindo = found.status === "ok" ? found.data?.zindoItem : null;
  // A shop that gives no page of its own: the marketplace's generic page of the item.
  const url = (zindo ? itemPageUrl(zindo) : null) ?? genericItemPageUrl(id);
  await useDownloadManagerStore.getState().setSkipFileDownload(false);
  const opened = await openUrl(url);
  if (opened.status === "error") console.error(opened.error);
}

export function EmptyFolderView() {
  const t = useI18nStore((s) => s.i18n.asset.dialog.fileExplorer.emptyFolder);
  const id = useAssetDialogStore((s) => s.id);
  const skip = useDownloadManagerStore((s) => s.skipFileDownload);
  const marketplace = id.startsWith("b");
  const handMade = id.startsWith("u");
  const revealFolder = () => {
    const { workingDir } = useAssetDialogStore.getState();
    void commands.openAssetFileInExplorer(id, workingDir, "").catch(console.error);
  };
  return (
    <div
      data-testid="empty-folder"
      className="flex h-96 max-h-[calc(100vh-240px)] flex-col items-center justify-center gap-2 text-center"
    >
      <FolderOpen size={80} className="text-muted-foreground" aria-hidden />
      <p>{t.line1}</p>
      {marketplace && <p className="text-sm text-muted-foreground">{t.line2}</p>}
      {marketplace && (
        <button
          type="button"
          onClick={() => void openZindoItemPage().catch(console.error)}
          className="mt-2 flex items-center gap-2 rounded-md bg-primary px-4 py-2 text-sm text-primary-foreground"
        >
          <ExternalLink className="size-4" />
          {skip ? t.action.zindoItem.onDownloadDisabled : t.action.zindoItem.onDownloadEnabled}
        </button>
      )}
      {handMade && (
        <button
          type="button"
          onClick={revealFolder}
          className="mt-2 flex items-center gap-2 rounded-md border border-border px-4 py-2 text-sm hover:bg-accent"
        >
          <FolderOpen className="size-4" />
          {t.action.userItem.openInExplorer}
        </button>
      )}
    </div>
  );
}

// `DownloadManagerSheet`: a side panel with the skip-download switch, the imports in progress and
// those finished in this run. A click on a card opens the item, when it is registered.
import { Download } from "lucide-react";
import { useId, useMemo } from "react";

import { commands } from "../../bindings";
import { useI18nStore } from "../../i18n/store";
import { marketplaceItemId } from "../../item-id";
import { useAssetDialogStore } from "../../stores/asset-dialog";
import { useDownloadManagerStore } from "../../stores/download-manager";
import { useImportingItemsStore } from "../../stores/importing-items";
import { Button } from "../ui/button";
import { cn } from "../ui/cn";
import { DialogClose, ModalDialog } from "../ui/dialog";
import { ImportProgressCard } from "./ImportProgressCard";
import { sheetEntries } from "./progress";

async function openItem(zindoItemId: number) {
  const id = marketplaceItemId(zindoItemId);
  const result = await commands.getItemById(id).catch(() => null);
  if (!result || result.status === "error" || result.data === null) {
    console.error("Unable to open asset dialog for unregistered item");
    return;
  }
  useDownloadManagerStore.getState().setOpen(false);
  void useAssetDialogStore.getState().openAssetDialog(id);
}

function Switch({ checked, onChange, label }: { checked: boolean; onChange: (value: boolean) => void; label: string }) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      aria-label={label}
      onClick={() => onChange(!checked)}
      className={cn(
        "inline-flex h-5 w-9 shrink-0 cursor-pointer items-center rounded-full border border-transparent transition-colors outline-none focus-visible:ring-[3px] focus-visible:ring-ring/50",
        checked ? "bg-primary" : "bg-input",
      )}
    >
      <span
        className={cn(
          "block size-4 rounded-full bg-background shadow transition-transform",
          checked ? "translate-x-4" : "translate-x-0",
        )}
      />
    </button>
  );
}

export function DownloadManagerSheet() {
  const texts = useI18nStore((state) => state.i18n);
  const { open, setOpen, skipFileDownload, setSkipFileDownload, importCompletedItems } = useDownloadManagerStore();
  const importingItems = useImportingItemsStore((state) => state.importingItems);
  const entries = useMemo(
    () => sheetEntries(importingItems, importCompletedItems),
    [importingItems, importCompletedItems],
  );
  const t = texts.asset.downloadManager;
  const descriptionId = useId();
  return (
    <ModalDialog
      open={open}
      onOpenChange={setOpen}
      side="right"
      label={t.title}
      describedBy={descriptionId}
      initialFocus="[role=switch]"
      testId="download-manager-sheet"
    >
      <div className="flex flex-col gap-1.5">
        <h2 className="flex items-center gap-2 font-semibold">
          <Download className="size-5 text-primary" aria-hidden />
          {t.title}
        </h2>
        <p id={descriptionId} className="text-sm text-muted-foreground">
          {t.description}
        </p>
      </div>
      <div className="flex flex-col gap-1">
        <div className="flex items-center justify-between gap-2 text-sm font-medium">
          <span>{t.skipFileDownload.label}</span>
          <Switch
            checked={skipFileDownload}
            label={t.skipFileDownload.label}
            onChange={(value) => void setSkipFileDownload(value)}
          />
        </div>
        <p className="text-xs text-muted-foreground">
          {skipFileDownload ? t.skipFileDownload.description.enabled : t.skipFileDownload.description.disabled}
        </p>
      </div>
      {entries.length === 0 ? (
        <div className="flex flex-1 flex-col items-center justify-center gap-4 text-center text-muted-foreground">
          <Download className="size-16 text-primary" aria-hidden />
          <p>{t.emptyDescription}</p>
        </div>
      ) : (
        <div className="flex min-h-0 flex-1 flex-col gap-2 overflow-y-auto p-1" data-testid="download-manager-list">
          {entries.map((entry) => (
            <ImportProgressCard
              key={entry.zindoItemId}
              thumbnail={entry.thumbnail}
              name={entry.name}
              shopName={entry.shopName}
              phase={entry.phase}
              progress={entry.progress}
              onClick={() => void openItem(entry.zindoItemId)}
            />
          ))}
        </div>
      )}
      <Button variant="outline" onClick={() => setOpen(false)}>
        {texts.general.close}
      </Button>
      <DialogClose label={texts.general.close} onClick={() => setOpen(false)} />
    </ModalDialog>
  );
}

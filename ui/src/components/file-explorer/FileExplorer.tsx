// The item folder's explorer: toolbar (breadcrumb, grid/list, refresh), the entries with their
// context menu, the drop overlay, and the preview panel beside them.
import * as Ctx from "@radix-ui/react-context-menu";
import { ExternalLink, File, LayoutGrid, List, RefreshCw, Trash2 } from "lucide-react";
import { useCallback, useRef, useState } from "react";
import { toast } from "sonner";

import { commands, type DirEntry } from "../../bindings";
import { useI18nStore } from "../../i18n/store";
import { useAssetDialogStore } from "../../stores/asset-dialog";
import { EntryPreviewPanel } from "../preview/EntryPreviewPanel";
import { cn } from "../ui/cn";
import { EmptyFolderView } from "./EmptyFolderView";
import { EntryButton } from "./EntryButton";
import { EntryWindow } from "./EntryWindow";
import { PathBreadcrumb } from "./PathBreadcrumb";
import { useExplorerDrop } from "./use-explorer-drop";

const menuItem =
  "flex cursor-default items-center gap-2 rounded-sm px-2 py-1.5 text-sm outline-none data-[highlighted]:bg-accent";

function Toolbar() {
  const displayStyle = useAssetDialogStore((s) => s.displayStyle);
  const setDisplayStyle = useAssetDialogStore((s) => s.setDisplayStyle);
  const button = (on: boolean) =>
    cn(
      "flex size-8 items-center justify-center border border-border",
      on ? "bg-primary text-primary-foreground" : "hover:bg-accent",
    );
  return (
    <div className="flex items-center gap-2">
      <PathBreadcrumb />
      <div className="ml-auto flex">
        <button
          type="button"
          aria-label="grid"
          aria-pressed={displayStyle === "grid"}
          className={cn(button(displayStyle === "grid"), "rounded-l-md")}
          onClick={() => setDisplayStyle("grid")}
        >
          <LayoutGrid className="size-4" />
        </button>
        <button
          type="button"
          aria-label="list"
          aria-pressed={displayStyle === "list"}
          className={cn(button(displayStyle === "list"), "rounded-r-md")}
          onClick={() => setDisplayStyle("list")}
        >
          <List className="size-4" />
        </button>
      </div>
      <button
        type="button"
        aria-label="refresh"
        className="flex size-8 items-center justify-center rounded-md border border-border hover:bg-accent"
        onClick={() => {
          const { workingDir, setWorkingDir } = useAssetDialogStore.getState();
          void setWorkingDir(workingDir);
        }}
      >
        <RefreshCw className="size-4" />
      </button>
    </div>
  );
}

/** The divider between entries and preview: the entries' share of the width, 15 % to 90 %. */
function useSplit() {
  const [share, setShare] = useState(70);
  const box = useRef<HTMLDivElement>(null);
  const startDrag = (down: React.PointerEvent) => {
    down.preventDefault();
    const move = (e: PointerEvent) => {
      const rect = box.current?.getBoundingClientRect();
      if (!rect || rect.width === 0) return;
      setShare(Math.min(90, Math.max(15, ((e.clientX - rect.left) / rect.width) * 100)));
    };
    const up = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };
  return { share, box, startDrag };
}

function Entries() {
  const i18n = useI18nStore((s) => s.i18n);
  const t = i18n.asset.dialog.fileExplorer;
  const id = useAssetDialogStore((s) => s.id);
  const entries = useAssetDialogStore((s) => s.entries);
  const listedDir = useAssetDialogStore((s) => s.listedDir);
  const loading = useAssetDialogStore((s) => s.loading);
  const displayStyle = useAssetDialogStore((s) => s.displayStyle);
  const selectedEntries = useAssetDialogStore((s) => s.selectedEntries);
  const hovering = useExplorerDrop();
  // The entry right-clicked last; null when the click hit the area itself.
  const [menuEntry, setMenuEntry] = useState<{ entry: DirEntry; dir: string[] } | null>(null);

  const onSelect = useCallback((entry: DirEntry, toggle: boolean) => {
    const { selectedEntries: current, setSelectedEntries } = useAssetDialogStore.getState();
    if (!toggle) setSelectedEntries([entry]);
    else if (current.some((e) => e.name === entry.name))
      setSelectedEntries(current.filter((e) => e.name !== entry.name));
    else setSelectedEntries([...current, entry]);
  }, []);
  const onActivate = useCallback((entry: DirEntry) => {
    const { id: item, listedDir: dir, setWorkingDir } = useAssetDialogStore.getState();
    if (entry.isDirectory) void setWorkingDir([...dir, entry.name]);
    else void commands.openAssetFileInExplorer(item, dir, entry.name).catch(console.error);
  }, []);
  const onMenu = useCallback(
    (entry: DirEntry) => setMenuEntry({ entry, dir: useAssetDialogStore.getState().listedDir }),
    [],
  );

  // The reveal's answer is not looked at: a failed one shows nothing.
  const reveal = (dir: string[], name: string) =>
    void commands.openAssetFileInExplorer(id, dir, name).catch(console.error);
  const remove = async (dir: string[], name: string) => {
    const result = await commands
      .deleteFileOrDirectory(id, dir, name)
      .catch((error: unknown) => ({ status: "error" as const, error: String(error) }));
    if (result.status === "error") {
      toast.error(t.contextMenu.delete.error, { description: result.error });
      return;
    }
    toast.success(t.contextMenu.delete.success);
    const { workingDir, setWorkingDir } = useAssetDialogStore.getState();
    await setWorkingDir(workingDir);
  };

  const selected = new Set(selectedEntries.map((e) => e.name));
  return (
    <Ctx.Root modal={false}>
      <Ctx.Trigger asChild>
        <div data-testid="file-entries" className="relative h-full" onContextMenuCapture={() => setMenuEntry(null)}>
          {entries.length === 0 ? (
            <EmptyFolderView />
          ) : (
            <EntryWindow
              key={JSON.stringify(listedDir)}
              entries={loading ? [] : entries}
              style={displayStyle}
              render={(entry) => (
                <EntryButton
                  key={entry.name}
                  entry={entry}
                  style={displayStyle}
                  selected={selected.has(entry.name)}
                  id={id}
                  workdir={listedDir}
                  onSelect={onSelect}
                  onActivate={onActivate}
                  onMenu={onMenu}
                />
              )}
            />
          )}
          <div
            data-testid="drop-overlay"
            data-visible={hovering}
            className={cn(
              "pointer-events-none absolute inset-0 flex items-center justify-center bg-black/50 transition-opacity",
              hovering ? "opacity-100" : "opacity-0",
            )}
          >
            <div className="flex flex-col items-center gap-2 rounded-lg border-2 border-dashed border-primary bg-white p-6 text-black">
              <File className="size-8" />
              {t.dragAndDrop}
            </div>
          </div>
        </div>
      </Ctx.Trigger>
      <Ctx.Portal>
        <Ctx.Content
          className={cn(
            "z-50 rounded-md border border-border bg-popover p-1 text-popover-foreground shadow-md",
            menuEntry && "w-52",
          )}
        >
          {menuEntry ? (
            <>
              <Ctx.Item className={menuItem} onSelect={() => reveal(menuEntry.dir, menuEntry.entry.name)}>
                <ExternalLink className="size-4" />
                {t.contextMenu.openInExplorer}
              </Ctx.Item>
              <Ctx.Separator className="my-1 h-px bg-border" />
              <Ctx.Item
                className={cn(menuItem, "text-destructive")}
                onSelect={() => void remove(menuEntry.dir, menuEntry.entry.name)}
              >
                <Trash2 className="size-4" />
                {i18n.general.delete}
              </Ctx.Item>
            </>
          ) : (
            <Ctx.Item className={menuItem} onSelect={() => reveal(useAssetDialogStore.getState().listedDir, "")}>
              {t.contextMenu.openInExplorer}
            </Ctx.Item>
          )}
        </Ctx.Content>
      </Ctx.Portal>
    </Ctx.Root>
  );
}

export function FileExplorer() {
  const { share, box, startDrag } = useSplit();
  return (
    <div className="flex min-h-0 flex-col gap-2">
      <Toolbar />
      <div className="h-px bg-border" />
      <div ref={box} className="flex min-h-0">
        <div style={{ width: `${share}%` }} className="min-w-0">
          <Entries />
        </div>
        <div
          role="separator"
          aria-orientation="vertical"
          onPointerDown={startDrag}
          className="w-1 shrink-0 cursor-col-resize bg-border"
        />
        <div style={{ width: `${100 - share}%` }} className="min-w-0">
          <EntryPreviewPanel />
        </div>
      </div>
    </div>
  );
}

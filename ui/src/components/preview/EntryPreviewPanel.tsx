// The explorer's right pane: the selected entry's title, a preview by its kind, and its details.
import { Image } from "lucide-react";
import { lazy, Suspense } from "react";

import type { DirEntry } from "../../bindings";
import { useI18nStore } from "../../i18n/store";
import { useAssetDialogStore } from "../../stores/asset-dialog";
import { classifyExtension, formatFileSize, type EntryKind } from "../file-explorer/entry-kind";
import { ArchiveTreeView } from "./ArchiveTreeView";
import { AudioPlayer } from "./AudioPlayer";
import { ImageEntryPreview } from "./ImageEntryPreview";
import { PreviewBoundary } from "./PreviewBoundary";

// The 3-D libraries are large: they load the first time an FBX entry is selected.
const FbxPreview = lazy(() => import("./FbxPreview"));

function Preview({ kind, id, workdir, entry }: { kind: EntryKind; id: string; workdir: string[]; entry: DirEntry }) {
  switch (kind) {
    case "image":
      return <ImageEntryPreview id={id} workdir={workdir} entry={entry} />;
    case "audio":
      return (
        <>
          <AudioPlayer id={id} workdir={workdir} entry={entry} />
          <div className="my-2 h-px bg-border" />
        </>
      );
    case "unitypackage":
    case "zip":
      return <ArchiveTreeView id={id} workdir={workdir} entry={entry} loadAs={kind} />;
    case "fbx":
      return (
        <PreviewBoundary key={entry.name}>
          <Suspense fallback={<div className="h-72 w-full animate-pulse rounded-md bg-muted" />}>
            <FbxPreview id={id} workdir={workdir} entry={entry} />
          </Suspense>
        </PreviewBoundary>
      );
    default:
      return null;
  }
}

export function EntryPreviewPanel() {
  const i18n = useI18nStore((s) => s.i18n);
  const t = i18n.asset.dialog.fileExplorer.previewWindow;
  const id = useAssetDialogStore((s) => s.id);
  const listedDir = useAssetDialogStore((s) => s.listedDir);
  const selected = useAssetDialogStore((s) => s.selectedEntries);
  const entry = selected.length === 1 ? selected[0]! : null;
  const kind = entry ? classifyExtension(entry.extension ?? "") : "unknown";
  const title =
    selected.length === 0 ? t.title.noItemsSelected : selected.length > 1 ? t.title.multipleItemsSelected : entry!.name;
  return (
    <div
      data-testid="preview-panel"
      className="@container mt-2 ml-4 flex max-h-[376px] flex-col gap-2 overflow-auto pr-2"
    >
      {!(entry && kind === "audio") && (
        <h3 className="flex min-w-0 items-center gap-1 text-lg font-bold">
          {entry && kind === "image" && <Image size={16} className="shrink-0" aria-hidden />}
          <span className="min-w-0 wrap-anywhere">{title}</span>
        </h3>
      )}
      {entry && <Preview key={entry.name} kind={kind} id={id} workdir={listedDir} entry={entry} />}
      {entry && (
        <dl className="flex flex-col gap-2 text-sm">
          <div className="flex flex-col @[288px]:flex-row @[288px]:justify-between @[288px]:gap-2">
            <dt className="text-muted-foreground">{t.lastModifiedAt}</dt>
            <dd>{new Date(entry.updatedAt).toLocaleString()}</dd>
          </div>
          {!entry.isDirectory && (
            <div className="flex flex-col @[288px]:flex-row @[288px]:justify-between @[288px]:gap-2">
              <dt className="text-muted-foreground">{t.size}</dt>
              <dd data-testid="entry-size">{formatFileSize(entry.sizeInBytes)}</dd>
            </div>
          )}
        </dl>
      )}
    </div>
  );
}

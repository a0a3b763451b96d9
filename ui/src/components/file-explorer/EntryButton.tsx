// One entry of the folder, as a grid cell or a list row.
import { memo } from "react";

import type { DirEntry } from "../../bindings";
import { cn } from "../ui/cn";
import { classifyExtension, formatFileSize } from "./entry-kind";
import { EntryThumbnail } from "./EntryThumbnail";
import { KindIcon } from "./KindIcon";

type Props = {
  entry: DirEntry;
  style: "grid" | "list";
  selected: boolean;
  id: string;
  workdir: string[];
  onSelect: (entry: DirEntry, toggle: boolean) => void;
  onActivate: (entry: DirEntry) => void;
  onMenu: (entry: DirEntry) => void;
};

export const EntryButton = memo(function EntryButton({
  entry,
  style,
  selected,
  id,
  workdir,
  onSelect,
  onActivate,
  onMenu,
}: Props) {
  const kind = classifyExtension(entry.extension ?? "");
  const px = style === "grid" ? 64 : 24;
  const visual =
    kind === "image" ? (
      <EntryThumbnail
        id={id}
        workdir={workdir}
        name={entry.name}
        size={style === "grid" ? "Preview64x64" : "Preview24x24"}
      />
    ) : (
      <KindIcon kind={kind} isDirectory={entry.isDirectory} size={px} />
    );
  return (
    <button
      type="button"
      data-entry={entry.name}
      aria-pressed={selected}
      onClick={(e) => onSelect(entry, e.ctrlKey || e.metaKey)}
      onDoubleClick={() => onActivate(entry)}
      onContextMenu={() => onMenu(entry)}
      className={cn(
        "rounded-md hover:bg-accent",
        style === "grid"
          ? "flex w-full flex-col items-center gap-1 p-2"
          : "flex h-8 w-full items-center gap-2 px-2 text-left",
        selected && "bg-accent ring-2 ring-primary/40",
      )}
    >
      {visual}
      {style === "grid" ? (
        <>
          <span title={entry.name} className="line-clamp-2 w-full text-center text-sm break-all">
            {entry.name}
          </span>
          {!entry.isDirectory && (
            <span className="text-xs text-muted-foreground">{formatFileSize(entry.sizeInBytes)}</span>
          )}
        </>
      ) : (
        <>
          <span title={entry.name} className="min-w-0 flex-1 truncate text-sm">
            {entry.name}
          </span>
          {!entry.isDirectory && (
            <span className="shrink-0 text-xs text-muted-foreground">{formatFileSize(entry.sizeInBytes)}</span>
          )}
        </>
      )}
    </button>
  );
});

// The contents of a ZIP archive or a Unity package as a tree, read natively.
import { ChevronDown, ChevronRight, File, Folder, LoaderCircle } from "lucide-react";
import { useState } from "react";

import { commands, type DirEntry, type FileTreeBranch } from "../../bindings";
import { useI18nStore } from "../../i18n/store";
import { useLatestAnswer } from "./use-latest-answer";

export type ArchiveKind = "unitypackage" | "zip";

function Node({ node, depth }: { node: FileTreeBranch; depth: number }) {
  const [open, setOpen] = useState(false);
  const hasChildren = node.children.length > 0;
  return (
    <li>
      <div className="flex h-6 min-w-96 items-center" style={{ paddingLeft: depth * 8 }}>
        {hasChildren ? (
          <>
            <button
              type="button"
              aria-label={open ? "collapse" : "expand"}
              aria-expanded={open}
              onClick={() => setOpen(!open)}
              className="flex size-6 items-center justify-center"
            >
              {open ? <ChevronDown className="size-4" /> : <ChevronRight className="size-4" />}
            </button>
            <Folder size={20} className="shrink-0 text-muted-foreground" aria-hidden />
          </>
        ) : (
          <span className="flex items-center pl-6">
            {node.preview_png_base64 ? (
              <span className="group relative">
                <img
                  src={`data:image/png;base64,${node.preview_png_base64}`}
                  alt=""
                  className="size-6 object-contain"
                />
                <span className="pointer-events-none absolute top-1/2 right-full z-10 mr-2 hidden -translate-y-1/2 rounded-md border-2 border-border bg-popover p-1 group-hover:block">
                  <img
                    src={`data:image/png;base64,${node.preview_png_base64}`}
                    alt=""
                    className="size-32 max-w-none object-contain"
                  />
                </span>
              </span>
            ) : (
              <File size={20} className="shrink-0 text-muted-foreground" aria-hidden />
            )}
          </span>
        )}
        <span className="ml-1 text-sm whitespace-nowrap">{node.filename}</span>
      </div>
      {hasChildren && (
        <ul hidden={!open}>
          {node.children.map((child, i) => (
            <Node key={`${i}:${child.filename}`} node={child} depth={depth + 1} />
          ))}
        </ul>
      )}
    </li>
  );
}

export function ArchiveTreeView({
  id,
  workdir,
  entry,
  loadAs,
}: {
  id: string;
  workdir: string[];
  entry: DirEntry;
  loadAs: ArchiveKind;
}) {
  const loadingTexts = useI18nStore((s) => s.i18n.asset.dialog.fileExplorer.previewWindow.loading);
  const [roots, setRoots] = useState<FileTreeBranch[]>([]);
  const [loading, setLoading] = useState(true);
  const key = JSON.stringify([id, workdir, entry.name, loadAs]);
  useLatestAnswer(
    key,
    async () => {
      setLoading(true);
      return loadAs === "unitypackage"
        ? commands.readUnitypackageFileTree(id, workdir, entry.name)
        : commands.readZipFileTree(id, workdir, entry.name);
    },
    (r) => {
      // A failed read leaves the tree shown before.
      if (r.status === "ok") setRoots(r.data);
      else console.error(r.error);
      setLoading(false);
    },
    () => setLoading(false),
  );
  const label =
    loadAs === "unitypackage" ? loadingTexts.unitypackage : loadAs === "zip" ? loadingTexts.zip : loadingTexts.unknown;
  return (
    <div data-testid="archive-tree" className="overflow-x-auto">
      {loading && (
        <p className="flex items-center gap-2 text-sm text-muted-foreground">
          <LoaderCircle className="size-4 animate-spin" />
          {label}
        </p>
      )}
      <ul>
        {roots.map((node, i) => (
          <Node key={`${i}:${node.filename}`} node={node} depth={0} />
        ))}
      </ul>
    </div>
  );
}

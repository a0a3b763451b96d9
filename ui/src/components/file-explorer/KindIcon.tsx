// The icon of an entry by its kind; folders in the primary colour, files muted.
import { File, FileArchive, FileAudio, Folder, Image } from "lucide-react";

import type { EntryKind } from "./entry-kind";

/** A cube outline for Unity packages (lucide has no such logo). */
function UnityGlyph({ size }: { size: number }) {
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.6}
      strokeLinejoin="round"
      role="img"
    >
      <title>Unity</title>
      <path d="M12 2.5 20.5 7.25v9.5L12 21.5 3.5 16.75v-9.5Z" />
      <path d="M12 12 20.5 7.25M12 12 3.5 7.25M12 12v9.5" />
    </svg>
  );
}

export function KindIcon({ kind, isDirectory, size }: { kind: EntryKind; isDirectory: boolean; size: number }) {
  if (isDirectory) return <Folder size={size} className="shrink-0 text-primary" aria-hidden />;
  const muted = "shrink-0 text-muted-foreground";
  switch (kind) {
    case "image":
      return <Image size={size} className={muted} aria-hidden />;
    case "audio":
      return <FileAudio size={size} className={muted} aria-hidden />;
    case "unitypackage":
      return (
        <span className={muted}>
          <UnityGlyph size={size} />
        </span>
      );
    case "zip":
      return <FileArchive size={size} className={muted} aria-hidden />;
    default:
      return <File size={size} className={muted} aria-hidden />;
  }
}

// What kind of file an entry is (by its extension alone) and how its size reads.

export type EntryKind = "image" | "audio" | "unitypackage" | "fbx" | "zip" | "unknown";

const KINDS: Record<string, EntryKind> = {
  jpg: "image",
  jpeg: "image",
  png: "image",
  gif: "image",
  bmp: "image",
  ico: "image",
  webp: "image",
  svg: "image",
  psd: "image",
  mp3: "audio",
  wav: "audio",
  ogg: "audio",
  flac: "audio",
  aac: "audio",
  m4a: "audio",
  unitypackage: "unitypackage",
  fbx: "fbx",
  zip: "zip",
};

/** Compared exactly: "PNG" is not an image. */
export function classifyExtension(extension: string): EntryKind {
  return Object.hasOwn(KINDS, extension) ? KINDS[extension]! : "unknown";
}

const KB = 1024;
const MB = KB * 1024;
const GB = MB * 1024;

export function formatFileSize(bytes: number): string {
  if (bytes < KB) return `${bytes} B`;
  if (bytes < MB) return `${(bytes / KB).toFixed(2)} KB`;
  if (bytes < GB) return `${(bytes / MB).toFixed(2)} MB`;
  return `${(bytes / GB).toFixed(2)} GB`;
}

/** How many folder names the breadcrumb shows in a window this wide. */
export function breadcrumbCapacity(windowWidth: number): number {
  return Math.max(0, Math.min(Math.floor((windowWidth - 300) / 128), 5));
}

/** The breadcrumb's split of a working folder: the collapsed leading names and the shown ones. */
export function splitBreadcrumb(workingDir: readonly string[], capacity: number) {
  const shownCount = Math.min(workingDir.length, capacity);
  const cut = workingDir.length - shownCount;
  return { collapsed: workingDir.slice(0, cut), shown: workingDir.slice(cut), shownStart: cut };
}

// Where a thumbnail's picture is loaded from: a marketplace address as it is, a file of the
// program's thumbnails folder through the asset protocol.
import type { Thumbnail } from "../../bindings";
import { appDataDir, convertFileSrc, pathSeparator } from "../../bindings/framework";

export function thumbnailPath(dataDir: string, separator: string, filename: string): string {
  const base = dataDir.endsWith(separator) ? dataDir.slice(0, -separator.length) : dataDir;
  return [base, "thumbnails", filename].join(separator);
}

// Every card needs the same two answers; they are asked once per page.
let folder: Promise<{ dir: string; sep: string } | null> | null = null;
// The answers once in: a card drawn after them gets its picture in its first render.
let known: { dir: string; sep: string } | null = null;

function thumbnailsFolder(): Promise<{ dir: string; sep: string } | null> {
  folder ??= Promise.all([appDataDir(), pathSeparator()])
    .then(([dir, sep]) => {
      if (dir.status === "error" || sep.status === "error") {
        console.error(dir.status === "error" ? dir.error : sep.status === "error" ? sep.error : "");
        folder = null;
        return null;
      }
      known = { dir: dir.data, sep: sep.data };
      return known;
    })
    .catch((error: unknown) => {
      console.error(error);
      folder = null;
      return null;
    });
  return folder;
}

/** Asks for the folder ahead of the first picture, so a screen of pictures does not wait for it. */
export function prefetchThumbnailsFolder(): void {
  void thumbnailsFolder();
}

/** The picture's URL when it can be told without waiting: null for none, undefined while the
 * thumbnails folder is still being asked for. */
export function knownThumbnailSource(thumbnail: Thumbnail | null): string | null | undefined {
  if (thumbnail === null) return null;
  if (thumbnail.type === "url") return thumbnail.value;
  return known ? convertFileSrc(thumbnailPath(known.dir, known.sep, thumbnail.value)) : undefined;
}

/** The picture's URL, or null for none (the placeholder shows). */
export async function resolveThumbnail(thumbnail: Thumbnail | null): Promise<string | null> {
  if (thumbnail === null) return null;
  if (thumbnail.type === "url") return thumbnail.value;
  const found = await thumbnailsFolder();
  if (!found) return null;
  return convertFileSrc(thumbnailPath(found.dir, found.sep, thumbnail.value));
}

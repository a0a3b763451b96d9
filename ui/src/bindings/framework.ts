// Facilities of the platform layer that the interface reaches directly (docs/bridge.md,
// "Framework facilities"). They travel over the same channel as the commands and answer the same
// two records, so callers treat a refused or failed call like any failed command.
import { assetUrl, invoke, listenEvent, type EventCallback, type Result, type UnlistenFn } from "./transport";

export type DialogFilter = { name: string; extensions: string[] };
export type OpenDialogOptions = {
  directory: boolean;
  multiple: boolean;
  /** Honoured where the platform's picker offers it; ignored elsewhere. */
  canCreateDirectories?: boolean;
  title?: string;
  filters?: DialogFilter[];
};

export type DragPosition = { x: number; y: number };
export type DragDropEvents = {
  "window-drag-enter": { paths: string[]; position: DragPosition };
  "window-drag-over": { position: DragPosition };
  "window-drag-drop": { paths: string[]; position: DragPosition };
  "window-drag-leave": Record<string, never>;
};

/** The application's version text ("0.2.0"). */
export function getVersion(): Promise<Result<string, string>> {
  return invoke("plugin:app|version", {});
}

/** The program's data folder: the one that holds data.db and "thumbnails". */
export function appDataDir(): Promise<Result<string, string>> {
  return invoke("plugin:path|app_data_dir", {});
}

/** The platform's path separator. */
export function pathSeparator(): Promise<Result<string, string>> {
  return invoke("plugin:path|sep", {});
}

/** The native picker: one path, several paths, or null when the user cancelled. */
export function openDialog(options: OpenDialogOptions): Promise<Result<string | string[] | null, string>> {
  return invoke("plugin:dialog|open", options);
}

/** Opens an http(s), mailto or tel URL in the system's default program. */
export function openUrl(url: string): Promise<Result<null, string>> {
  return invoke("plugin:opener|open_url", { url });
}

/** Turns an absolute local path into a URL the page can load (pictures, audio, fetched files). */
export function convertFileSrc(path: string): string {
  return assetUrl(path);
}

/** The main window's drag-and-drop events. */
export function listenDragDrop<K extends keyof DragDropEvents>(
  name: K,
  handler: EventCallback<DragDropEvents[K]>,
): Promise<UnlistenFn> {
  return listenEvent(name, handler);
}

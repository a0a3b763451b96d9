// `FilePicker`: files and folders to copy into a new item, picked with the native dialog or
// dropped on the window. The paths belong to the tab that shows it.
import { useEffect, useState } from "react";

import { openDialog, pathSeparator } from "../../bindings/framework";
import { placeholder } from "../../i18n/catalogue";
import { useI18nStore } from "../../i18n/store";
import { inertHandler, useDragDropHandlerStore, type DragDropEvent } from "../../stores/drag-drop-handler";
import { Button } from "../ui/button";
import { cn } from "../ui/cn";

export const FILE_PICKER_HANDLER_ID = "user-item-zindo-input-tab";

/** The drop handler's answer and effect for one event (the default priority of the registry). */
export function filePickerDrop(
  event: DragDropEvent,
  setHovering: (hovering: boolean) => void,
  setPaths: (paths: string[]) => void,
): boolean {
  if (event.type === "enter" || event.type === "over") {
    setHovering(true);
    return false;
  }
  setHovering(false);
  if (event.type === "drop" && event.paths.length > 0) {
    setPaths(event.paths);
    return true;
  }
  return false;
}

/** The names shown for the picked paths: the first two, and how many more there are. */
export function shownPathNames(paths: readonly string[], separator: string): { names: string[]; more: number } {
  const names = paths.slice(0, 2).map(
    (path) =>
      path
        .split(separator)
        .filter((part) => part !== "")
        .pop() ?? path,
  );
  return { names, more: Math.max(0, paths.length - 2) };
}

export function FilePicker({ paths, setPaths }: { paths: string[]; setPaths: (paths: string[]) => void }) {
  const texts = useI18nStore((state) => state.i18n.asset.addItem.filePicker);
  const [hovering, setHovering] = useState(false);
  const [separator, setSeparator] = useState("/");
  const register = useDragDropHandlerStore((state) => state.register);

  useEffect(() => {
    void pathSeparator().then((result) => {
      if (result.status === "ok") setSeparator(result.data);
    });
  }, []);

  useEffect(() => {
    register({ uniqueId: FILE_PICKER_HANDLER_ID, fn: async (event) => filePickerDrop(event, setHovering, setPaths) });
    return () => register(inertHandler(FILE_PICKER_HANDLER_ID));
  }, [register, setPaths]);

  const pick = async (directory: boolean) => {
    const result = await openDialog({ directory, multiple: true, canCreateDirectories: false });
    if (result.status === "error") {
      console.error(result.error);
      return;
    }
    if (result.data === null) return;
    setPaths(Array.isArray(result.data) ? result.data : [result.data]);
  };

  const { names, more } = shownPathNames(paths, separator);
  return (
    <div className="flex flex-col gap-2 text-sm" data-testid="file-picker">
      <span>
        {texts.label} <span className="text-muted-foreground">{texts.optional}</span>
      </span>
      <div className="flex min-h-5 min-w-0 items-center gap-2" data-testid="file-picker-paths">
        {names.map((name, index) => (
          <span key={index} className="max-w-40 truncate rounded bg-muted px-2" title={name}>
            {name}
          </span>
        ))}
        {more > 0 && <span className="text-muted-foreground">{placeholder(texts.additionalItems, [more])}</span>}
      </div>
      <div className={cn("flex gap-2 transition-opacity", hovering && "opacity-40")}>
        <Button variant="outline" onClick={() => void pick(false)}>
          {texts.selectFile}
        </Button>
        <Button variant="outline" onClick={() => void pick(true)}>
          {texts.selectFolder}
        </Button>
      </div>
      <p className="text-xs text-muted-foreground">
        {texts.dragAndDrop.prefix}
        <span className={cn(hovering && "text-primary underline")}>{texts.dragAndDrop.highlight}</span>
        {texts.dragAndDrop.suffix}
      </p>
    </div>
  );
}

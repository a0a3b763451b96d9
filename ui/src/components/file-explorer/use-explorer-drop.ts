// The explorer's drop handler: files dropped on the window are copied into the folder shown.
import { useEffect, useState } from "react";
import { toast } from "sonner";

import { commands } from "../../bindings";
import { useI18nStore } from "../../i18n/store";
import { useAssetDialogStore } from "../../stores/asset-dialog";
import { inertHandler, useDragDropHandlerStore } from "../../stores/drag-drop-handler";

export const FILE_EXPLORER_HANDLER_ID = "file-explorer";

/** Copies `paths` into `workingDir` of the item, waits for every task, then lists that folder. */
export async function importDropped(id: string, paths: string[], workingDir: string[]): Promise<void> {
  const { i18n, placeholder } = useI18nStore.getState();
  const progress = toast.loading(
    placeholder(i18n.asset.dialog.fileExplorer.importing, [paths.length, paths[0]!.split("/").pop() ?? ""]),
  );
  try {
    const started = await commands.importFileToItemDirectory(id, paths, workingDir);
    if (started.status === "error") {
      console.error(started.error);
      return;
    }
    for (const task of started.data) {
      if (task !== null) await commands.waitForTaskCompletion(task);
    }
    const store = useAssetDialogStore.getState();
    // Only while the same item is shown: another item's folder of that name is not this one.
    if (store.open && store.id === id) await store.setWorkingDir(workingDir);
  } finally {
    toast.dismiss(progress);
  }
}

/** Registers the handler while mounted and answers whether files hover over the window. */
export function useExplorerDrop(): boolean {
  const [hovering, setHovering] = useState(false);
  const id = useAssetDialogStore((s) => s.id);
  const workingDir = useAssetDialogStore((s) => s.workingDir);
  const setWorkingDir = useAssetDialogStore((s) => s.setWorkingDir);
  const register = useDragDropHandlerStore((s) => s.register);
  useEffect(() => {
    register({
      uniqueId: FILE_EXPLORER_HANDLER_ID,
      fn: async (event) => {
        setHovering(event.type === "enter" || event.type === "over");
        if (event.type === "drop" && event.paths.length > 0 && useAssetDialogStore.getState().open) {
          // Not awaited: the pass over this event ends at once while the copy runs.
          void importDropped(id, event.paths, workingDir).catch(console.error);
        }
        return false;
      },
    });
  }, [id, workingDir, setWorkingDir, register]);
  useEffect(() => () => register(inertHandler(FILE_EXPLORER_HANDLER_ID)), [register]);
  return hovering;
}

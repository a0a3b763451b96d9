// `ZindoInputTab`: registers a published marketplace item from its product page URL or its id.
// The lookup runs once the text has rested for a second.
import { useEffect, useState } from "react";
import { toast } from "sonner";

import { commands, type ZindoItem } from "../../bindings";
import { placeholder } from "../../i18n/catalogue";
import { useI18nStore } from "../../i18n/store";
import { marketplaceItemId } from "../../item-id";
import { ZINDO_WEB_HOST } from "../../settings";
import { useAddItemDialogStore } from "../../stores/add-item-dialog";
import { useItemsStore } from "../../stores/items";
import { ItemCard } from "../item-grid/ItemCard";
import { Button } from "../ui/button";
import { DialogFooter, DialogHeader } from "../ui/dialog";
import { Skeleton, Spinner } from "../ui/loading";
import { cn } from "../ui/cn";
import { showRegisteredItem } from "./finish-registration";
import { FilePicker } from "./FilePicker";
import { copyPickedPaths } from "./register-files";
import { itemIdFromInput, lookupStatus, typingStatus, type ZindoInputStatus } from "./zindo-reference";

export const LOOKUP_PAUSE_MS = 1000;
const EXAMPLE_ID = "1234567";
const EXAMPLE_URL = `https://shop.${ZINDO_WEB_HOST}/items/${EXAMPLE_ID}`;

const STATUS_KEYS = {
  checking: "checking",
  valid: "valid",
  "not-a-zindo-url": "notAZindoURL",
  "not-found": "notFound",
  "already-registered": "alreadyRegistered",
  error: "error",
} as const;

type Edit = { text: string; revision: number };

/** The edit as it stood once `delay` passed without another; every keystroke is a new edit, so
 * typing back to an earlier text still ends in a lookup. */
function usePaused(edit: Edit, delay: number): Edit {
  const [paused, setPaused] = useState(edit);
  useEffect(() => {
    const timer = setTimeout(() => setPaused(edit), delay);
    return () => clearTimeout(timer);
  }, [edit, delay]);
  return paused;
}

export function ZindoInputTab() {
  const texts = useI18nStore((state) => state.i18n);
  const t = texts.asset.addItem.zindoInput;
  const setTab = useAddItemDialogStore((state) => state.setTab);
  const [edit, setEdit] = useState<Edit>({ text: "", revision: 0 });
  const input = edit.text;
  const [status, setStatus] = useState<ZindoInputStatus>("checking");
  const [item, setItem] = useState<ZindoItem | null>(null);
  const [registering, setRegistering] = useState(false);
  const [paths, setPaths] = useState<string[]>([]);
  const paused = usePaused(edit, LOOKUP_PAUSE_MS);
  const itemId = itemIdFromInput(paused.text);

  const setInput = (text: string) => {
    setEdit((previous) => ({ text, revision: previous.revision + 1 }));
    setItem(null);
    setStatus(typingStatus(text));
  };

  useEffect(() => {
    if (itemId === null) return;
    // An answer for an id that is no longer the one asked for is dropped.
    let current = true;
    const failed = (error: unknown) => ({ status: "error" as const, error: String(error) });
    void Promise.all([
      commands.fetchZindoItem(itemId).catch(failed),
      commands.getItemById(marketplaceItemId(itemId)).catch(failed),
    ]).then(([fetched, registered]) => {
      if (!current) return;
      if (fetched.status === "error") console.error(fetched.error);
      const next = lookupStatus(fetched, registered);
      setStatus(next);
      if (next === "valid" && fetched.status === "ok") setItem(fetched.data);
    });
    return () => {
      current = false;
    };
  }, [itemId, paused]);

  const register = async () => {
    if (itemId === null) return;
    setRegistering(true);
    try {
      const result = await commands.createZindoItem(itemId).catch((error: unknown) => ({
        status: "error" as const,
        error: String(error),
      }));
      if (result.status === "error") {
        toast.error(result.error);
        return;
      }
      toast.success(texts.asset.addItem.toast.registeredSuccessfully);
      void useItemsStore.getState().refreshItems();
      await copyPickedPaths(result.data, paths);
      await showRegisteredItem(result.data);
    } finally {
      setRegistering(false);
    }
  };

  const statusColour =
    status === "checking" ? "text-muted-foreground" : status === "valid" ? "text-green-600" : "text-destructive";
  return (
    <div className="flex flex-col gap-4" data-testid="zindo-input-tab">
      <DialogHeader title={t.title} description={t.description} />
      <div className="flex gap-4">
        <div className="w-40 shrink-0">
          {item === null ? (
            <Skeleton className="aspect-[3/4] w-full" />
          ) : (
            <ItemCard
              name={item.name}
              shopName={item.shop.name}
              thumbnail={item.thumbnailUrl ? { type: "url", value: item.thumbnailUrl } : null}
            />
          )}
        </div>
        <div className="flex min-w-0 flex-1 flex-col gap-4">
          <label className="flex flex-col gap-2 text-sm">
            <span>
              {t.input.label} <span className="text-red-500">*</span>
            </span>
            <input
              value={input}
              onChange={(event) => setInput(event.target.value)}
              placeholder={placeholder(t.input.placeholder, [EXAMPLE_URL, EXAMPLE_ID])}
              data-testid="zindo-input"
              className="h-9 rounded-md border bg-transparent px-3 text-sm outline-none focus-visible:ring-[3px] focus-visible:ring-ring/50"
            />
            {input !== "" && (
              <span className={cn("text-xs", statusColour)} data-testid="zindo-input-status">
                {t.status[STATUS_KEYS[status]]}
              </span>
            )}
          </label>
          <p className="text-xs text-muted-foreground">
            {t.aboutManualInput.prefix}
            <button
              type="button"
              className="cursor-pointer text-primary underline"
              onClick={() => setTab("manual-input")}
            >
              {t.aboutManualInput.registerManually}
            </button>
            {t.aboutManualInput.suffix}
          </p>
          <FilePicker paths={paths} setPaths={setPaths} />
        </div>
      </div>
      <DialogFooter className="sm:justify-between">
        <Button variant="outline" onClick={() => setTab("mode-select")}>
          {texts.general.back}
        </Button>
        <Button disabled={status !== "valid" || registering} onClick={() => void register()}>
          {registering && <Spinner />}
          {texts.general.register}
        </Button>
      </DialogFooter>
    </div>
  );
}

// Picking library items to add to a list.
import { SearchX } from "lucide-react";
import { useState } from "react";
import { toast } from "sonner";

import { commands } from "../../bindings";
import { useI18nStore } from "../../i18n/store";
import { cn } from "../ui/cn";
import { Button } from "../ui/button";
import { DialogFooter, DialogHeader, ModalDialog } from "../ui/dialog";
import { Skeleton, Spinner } from "../ui/loading";
import { Separator } from "../ui/separator";
import { FilterPopover, ItemRowCard, SearchInput } from "./item-views";
import { useAddListItemDialogStore, useNormalListItemsStore } from "./stores";

export function AddItemsToListDialog({ listId }: { listId: number }) {
  const texts = useI18nStore((state) => state.i18n.list.normal.addItem);
  const placeholder = useI18nStore((state) => state.placeholder);
  const open = useAddListItemDialogStore((state) => state.open);
  const loading = useAddListItemDialogStore((state) => state.loading);
  const candidates = useAddListItemDialogStore((state) => state.filteredItems);
  const excluded = useAddListItemDialogStore((state) => state.excludedItemIds);
  const selected = useAddListItemDialogStore((state) => state.selectedItemIds);
  const filter = useAddListItemDialogStore((state) => state.filter);
  const invalid = useAddListItemDialogStore((state) => state.invalidQueryText);
  const [adding, setAdding] = useState(false);

  const close = (next: boolean) => {
    if (next) return;
    const store = useAddListItemDialogStore.getState();
    store.clearSelectedItemIds();
    store.setOpen(false);
  };
  const toggle = (id: string) => {
    const store = useAddListItemDialogStore.getState();
    const ids = store.selectedItemIds;
    store.setSelectedItemIds(ids.includes(id) ? ids.filter((x) => x !== id) : [...ids, id]);
  };
  const add = async () => {
    const ids = useAddListItemDialogStore.getState().selectedItemIds;
    if (ids.length === 0 || adding) return;
    setAdding(true);
    try {
      const result = await commands.addItemsToList({ listId, itemIds: ids });
      if (result.status === "error") {
        console.error(result.error);
        toast.error(texts.error);
        return;
      }
      toast.success(texts.success);
      close(false);
      void useNormalListItemsStore.getState().refreshItems(listId);
    } catch (error) {
      console.error(error);
      toast.error(texts.error);
    } finally {
      setAdding(false);
    }
  };

  const shown = candidates.filter((item) => !excluded.includes(item.id));
  return (
    <ModalDialog
      open={open}
      onOpenChange={close}
      label={texts.dialogTitle}
      initialFocus="input"
      className="md:max-w-[64rem]"
    >
      <DialogHeader title={texts.dialogTitle} description={texts.dialogDescription} />
      <div className="flex gap-2">
        <SearchInput
          data-testid="add-items-search"
          className="w-full"
          placeholder={texts.dialogSearchPlaceholder}
          value={filter.text ?? ""}
          invalid={invalid}
          onChange={(event) => {
            const text = event.target.value;
            const store = useAddListItemDialogStore.getState();
            void store.applyFilter({ ...store.filter, text: text === "" ? null : text });
          }}
        />
        <FilterPopover destination="list-add-item" />
      </div>
      <Separator className="my-4" />
      <div className="h-[calc(100vh-20rem)] max-h-[32rem]">
        {loading ? (
          <div className="grid grid-cols-3 gap-4">
            {Array.from({ length: 6 }, (_, i) => (
              <Skeleton key={i} className="h-32" />
            ))}
          </div>
        ) : shown.length === 0 ? (
          <div className="flex h-full flex-col items-center justify-center gap-2">
            <SearchX className="size-16 text-muted-foreground" aria-hidden />
            <p className="text-sm text-muted-foreground">{texts.dialogSearchNotFound}</p>
          </div>
        ) : (
          <div className="h-full overflow-y-auto pr-2">
            <div className="grid grid-cols-1 gap-4 p-1 md:grid-cols-2 lg:grid-cols-3">
              {shown.map((item) => (
                <button
                  key={item.id}
                  type="button"
                  data-testid="add-items-candidate"
                  aria-pressed={selected.includes(item.id)}
                  onClick={() => toggle(item.id)}
                  className={cn(
                    "cursor-pointer rounded-lg outline-none focus-visible:ring-2 focus-visible:ring-primary focus-visible:ring-offset-2",
                    selected.includes(item.id) && "ring-2 ring-primary",
                  )}
                >
                  <ItemRowCard name={item.displayName} shopName={item.shopName} thumbnail={item.thumbnail} />
                </button>
              ))}
            </div>
          </div>
        )}
      </div>
      <Separator />
      <DialogFooter>
        <Button variant="outline" onClick={() => useAddListItemDialogStore.getState().clearSelectedItemIds()}>
          {texts.clearSelection}
        </Button>
        <Button
          data-testid="add-items-action"
          disabled={loading || selected.length === 0 || adding}
          onClick={() => void add()}
        >
          {adding && <Spinner />}
          {placeholder(texts.action, [selected.length])}
        </Button>
      </DialogFooter>
    </ModalDialog>
  );
}

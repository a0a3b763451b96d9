// The menu of a list page: add items (a list) or change the criteria (a smart list), and delete.
import { useNavigate } from "@tanstack/react-router";
import { Ellipsis, Funnel, Plus, Trash2 } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { toast } from "sonner";

import { commands, type SmartListCriteria } from "../../bindings";
import { useI18nStore } from "../../i18n/store";
import { Button } from "../ui/button";
import { DialogFooter, DialogHeader, ModalDialog } from "../ui/dialog";
import { Spinner } from "../ui/loading";
import { Separator } from "../ui/separator";
import { SmartListCriteriaDialog } from "./SmartListCriteriaDialog";
import { useAddListItemDialogStore, useNormalListItemsStore } from "./stores";

const entryClass =
  "flex w-full cursor-pointer items-center gap-2 rounded-sm px-2 py-1.5 text-left text-sm hover:bg-accent [&_svg]:size-4";

export function ListMenu(props: {
  listId: number;
  isSmartList: boolean;
  currentSmartListCriteria: SmartListCriteria | null;
}) {
  const texts = useI18nStore((state) => state.i18n);
  const [open, setOpen] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const [changing, setChanging] = useState(false);
  const box = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    const close = (event: MouseEvent | KeyboardEvent) => {
      if (event instanceof KeyboardEvent ? event.key === "Escape" : !box.current?.contains(event.target as Node))
        setOpen(false);
    };
    document.addEventListener("mousedown", close);
    document.addEventListener("keydown", close);
    return () => {
      document.removeEventListener("mousedown", close);
      document.removeEventListener("keydown", close);
    };
  }, [open]);

  const addItems = () => {
    setOpen(false);
    const dialog = useAddListItemDialogStore.getState();
    dialog.setExcludedItemIds(useNormalListItemsStore.getState().items.map((item) => item.id));
    dialog.setOpen(true);
  };

  return (
    <div ref={box} className="relative">
      <Button
        variant="secondary"
        aria-label="menu"
        data-testid="list-menu"
        aria-expanded={open}
        onClick={() => setOpen(!open)}
      >
        <Ellipsis aria-hidden />
      </Button>
      {open && (
        <div
          role="menu"
          className="absolute top-full left-0 z-40 mt-1 w-56 rounded-md border bg-popover p-1 text-popover-foreground shadow-md"
        >
          {props.isSmartList ? (
            <button
              type="button"
              role="menuitem"
              className={entryClass}
              onClick={() => {
                setOpen(false);
                setChanging(true);
              }}
            >
              <Funnel aria-hidden />
              {texts.list.smart.menu.changeCriteria}
            </button>
          ) : (
            <button type="button" role="menuitem" className={entryClass} onClick={addItems}>
              <Plus aria-hidden />
              {texts.list.normal.menu.addItem}
            </button>
          )}
          <Separator className="my-1" />
          <button
            type="button"
            role="menuitem"
            className={`${entryClass} text-red-500`}
            onClick={() => {
              setOpen(false);
              setDeleting(true);
            }}
          >
            <Trash2 aria-hidden className="text-red-500" />
            {texts.general.delete}
          </button>
        </div>
      )}
      <DeleteListDialog
        open={deleting}
        onOpenChange={setDeleting}
        listId={props.listId}
        isSmartList={props.isSmartList}
      />
      {props.isSmartList && (
        <SmartListCriteriaDialog
          open={changing}
          onOpenChange={setChanging}
          smartListId={props.listId}
          currentCriteria={props.currentSmartListCriteria}
        />
      )}
    </div>
  );
}

function DeleteListDialog(props: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  listId: number;
  isSmartList: boolean;
}) {
  const texts = useI18nStore((state) => state.i18n);
  const navigate = useNavigate();
  const [running, setRunning] = useState(false);
  const words = props.isSmartList ? texts.list.smart.deleteConfirmation : texts.list.normal.deleteConfirmation;

  const remove = async () => {
    setRunning(true);
    const result = props.isSmartList
      ? await commands.deleteSmartListById(props.listId)
      : await commands.deleteListById(props.listId);
    setRunning(false);
    if (result.status === "error") {
      console.error(result.error);
      return;
    }
    toast.success(texts.list.normal.deleteConfirmation.result.success);
    props.onOpenChange(false);
    void navigate({ to: "/list" });
  };

  return (
    <ModalDialog
      open={props.open}
      onOpenChange={props.onOpenChange}
      role="alertdialog"
      label={words.title}
      dismissOnOutsideClick={false}
      initialFocus="[data-cancel]"
      className="max-w-[calc(100%-2rem)] sm:max-w-lg"
    >
      <DialogHeader
        title={words.title}
        description={
          <>
            {words.descriptionLine1}
            <br />
            {words.descriptionLine2}
          </>
        }
      />
      <DialogFooter>
        <Button variant="outline" data-cancel onClick={() => props.onOpenChange(false)}>
          {texts.general.cancel}
        </Button>
        <Button variant="destructive" data-testid="delete-confirm" disabled={running} onClick={() => void remove()}>
          {running && <Spinner />}
          {texts.general.delete}
        </Button>
      </DialogFooter>
    </ModalDialog>
  );
}

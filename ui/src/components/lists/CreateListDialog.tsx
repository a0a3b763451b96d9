// The dialog that creates a list, or, one step further, a smart list with its criteria.
import { useNavigate } from "@tanstack/react-router";
import { CircleHelp, List, Sparkles } from "lucide-react";
import { useEffect, useState, type KeyboardEvent } from "react";
import { toast } from "sonner";

import { commands, type SmartListCriteria } from "../../bindings";
import { useI18nStore } from "../../i18n/store";
import { cn } from "../ui/cn";
import { isCompositionKey } from "../ui/InlineEditableText";
import { Tooltip, TooltipContent, TooltipProvider, TooltipTrigger } from "../ui/tooltip";
import { Button } from "../ui/button";
import { DialogFooter, DialogHeader, ModalDialog } from "../ui/dialog";
import { Spinner } from "../ui/loading";
import { defaultSmartListCriteria, entryPath, optionalText } from "./logic";
import { SmartListCriteriaEditor } from "./SmartListCriteriaEditor";
import { useAddListItemDialogStore } from "./stores";

type Step = "general" | "smartListFilters";

const fieldClass =
  "h-9 w-full rounded-md border border-input bg-transparent px-3 text-sm outline-none focus-visible:ring-[3px] focus-visible:ring-ring/50 dark:bg-input/30";

export function CreateListDialog({ open, onOpenChange }: { open: boolean; onOpenChange: (open: boolean) => void }) {
  const texts = useI18nStore((state) => state.i18n);
  const navigate = useNavigate();
  const [step, setStep] = useState<Step>("general");
  const [name, setName] = useState("");
  const [description, setDescription] = useState("");
  const [criteria, setCriteria] = useState<SmartListCriteria>(defaultSmartListCriteria);

  useEffect(() => {
    if (!open) return;
    setStep("general");
    setName("");
    setDescription("");
    setCriteria(defaultSmartListCriteria());
  }, [open]);

  const createList = async () => {
    const result = await commands.createList({ title: name, description: optionalText(description) });
    onOpenChange(false);
    if (result.status === "error") {
      console.error(result.error);
      toast.error(texts.list.create.result.normal.error);
      return;
    }
    toast.success(texts.list.create.result.normal.success, { description: name, duration: 1500 });
    // The new list's page opens with its add-items dialog, so the first items are picked at once.
    useAddListItemDialogStore.getState().setOpen(true);
    void navigate({ to: entryPath({ id: result.data, isSmartList: false }) });
  };

  const createSmartList = async () => {
    const result = await commands.createSmartList(name, optionalText(description), criteria);
    if (result.status === "error") {
      console.error(result.error);
      toast.error(texts.list.create.result.smart.error);
      return;
    }
    toast.success(texts.list.create.result.smart.success, { description: name });
    onOpenChange(false);
    void navigate({ to: entryPath({ id: result.data, isSmartList: true }) });
  };

  return (
    <ModalDialog
      open={open}
      onOpenChange={onOpenChange}
      label={texts.list.create.dialog.title}
      initialFocus="input"
      className={step === "general" ? "max-w-[32rem]" : "max-h-[calc(100vh-1rem)] max-w-[min(calc(100%-1rem),1000px)]"}
    >
      {step === "general" ? (
        <GeneralStep
          name={name}
          setName={setName}
          description={description}
          setDescription={setDescription}
          onCancel={() => onOpenChange(false)}
          onCreate={createList}
          onNext={() => setStep("smartListFilters")}
        />
      ) : (
        <SmartListCriteriaEditor
          type="create"
          criteria={criteria}
          setCriteria={setCriteria}
          onCancelButtonClick={() => setStep("general")}
          onConfirmButtonClick={createSmartList}
        />
      )}
    </ModalDialog>
  );
}

function GeneralStep(props: {
  name: string;
  setName: (name: string) => void;
  description: string;
  setDescription: (description: string) => void;
  onCancel: () => void;
  onCreate: () => Promise<void>;
  onNext: () => void;
}) {
  const texts = useI18nStore((state) => state.i18n.list.create.dialog);
  const general = useI18nStore((state) => state.i18n.general);
  // The kind belongs to the step: shown afresh, it starts on "List" again.
  const [smart, setSmart] = useState(false);
  const [creating, setCreating] = useState(false);
  const empty = props.name === "";

  const proceed = async () => {
    if (empty || creating) return;
    if (smart) {
      props.onNext();
      return;
    }
    setCreating(true);
    try {
      await props.onCreate();
    } finally {
      setCreating(false);
    }
  };
  const onEnter = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter" && !isCompositionKey(event)) {
      event.preventDefault();
      void proceed();
    }
  };

  return (
    <>
      <DialogHeader title={texts.title} description={texts.description} />
      <div className="grid gap-2">
        <span className="text-sm font-medium">{texts.type.self}</span>
        <div className="grid grid-cols-2 gap-2">
          <Button variant={smart ? "outline" : "default"} aria-pressed={!smart} onClick={() => setSmart(false)}>
            <List aria-hidden />
            {texts.type.normal}
          </Button>
          <Button variant={smart ? "default" : "outline"} aria-pressed={smart} onClick={() => setSmart(true)}>
            <Sparkles className={cn(smart ? "text-primary-foreground" : "text-primary")} aria-hidden />
            {texts.type.smart}
          </Button>
        </div>
        <TooltipProvider>
          <Tooltip>
            <TooltipTrigger asChild>
              <span className="ml-auto flex items-center gap-1 text-sm text-muted-foreground">
                <CircleHelp className="size-4" aria-hidden />
                {texts.type.smartListHelp.message}
              </span>
            </TooltipTrigger>
            <TooltipContent side="bottom">{texts.type.smartListHelp.tooltip}</TooltipContent>
          </Tooltip>
        </TooltipProvider>
      </div>
      <label className="grid gap-2 text-sm font-medium">
        <span>
          {texts.listName.self}
          <span className="text-red-500">*</span>
        </span>
        <input
          className={fieldClass}
          data-testid="list-name"
          value={props.name}
          placeholder={texts.listName.placeholder}
          onChange={(event) => props.setName(event.target.value)}
          onKeyDown={onEnter}
        />
      </label>
      <label className="grid gap-2 text-sm font-medium">
        {texts.listDescription.self}
        <input
          className={fieldClass}
          data-testid="list-description"
          value={props.description}
          placeholder={texts.listDescription.placeholder}
          onChange={(event) => props.setDescription(event.target.value)}
          onKeyDown={onEnter}
        />
      </label>
      <DialogFooter>
        <Button variant="outline" onClick={props.onCancel}>
          {general.cancel}
        </Button>
        {smart ? (
          <Button disabled={empty} onClick={() => void proceed()}>
            {general.next}
          </Button>
        ) : (
          <Button disabled={empty || creating} onClick={() => void proceed()}>
            {creating && <Spinner />}
            {general.create}
          </Button>
        )}
      </DialogFooter>
    </>
  );
}

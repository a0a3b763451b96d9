// Changing a smart list's criteria: the editor on a copy of its own, which "Cancel" keeps.
import { useEffect, useState } from "react";
import { toast } from "sonner";

import { commands, type SmartListCriteria } from "../../bindings";
import { useI18nStore } from "../../i18n/store";
import { ModalDialog } from "../ui/dialog";
import { defaultSmartListCriteria } from "./logic";
import { SmartListCriteriaEditor } from "./SmartListCriteriaEditor";
import { useSmartListItemsStore } from "./stores";

export function SmartListCriteriaDialog(props: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  smartListId: number;
  currentCriteria: SmartListCriteria | null;
}) {
  const texts = useI18nStore((state) => state.i18n.list.smart.criteriaEditor);
  const [criteria, setCriteria] = useState<SmartListCriteria>(props.currentCriteria ?? defaultSmartListCriteria());
  useEffect(() => setCriteria(props.currentCriteria ?? defaultSmartListCriteria()), [props.currentCriteria]);

  const update = async () => {
    const result = await commands.updateSmartListCriteria(props.smartListId, criteria);
    if (result.status === "error") {
      console.error(result.error);
      return;
    }
    props.onOpenChange(false);
    void useSmartListItemsStore.getState().setCriteriaAndRefreshItems(criteria);
    toast.success(texts.result.success.updated);
  };

  return (
    <ModalDialog
      open={props.open}
      onOpenChange={props.onOpenChange}
      label={texts.dialog.title.edit}
      className="max-w-[60rem]"
    >
      <SmartListCriteriaEditor
        type="edit"
        criteria={criteria}
        setCriteria={setCriteria}
        onCancelButtonClick={() => props.onOpenChange(false)}
        onConfirmButtonClick={update}
      />
    </ModalDialog>
  );
}

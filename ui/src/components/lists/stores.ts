// The item stores the list screens read: the items of the list on screen, the items a smart
// list's criteria select, and the add-items dialog.
export { useAddListItemDialogStore } from "../../stores/add-list-item-dialog";
export { useNormalListItemsStore } from "../../stores/normal-list-items";
export { useSmartListItemsStore } from "../../stores/smart-list-items";

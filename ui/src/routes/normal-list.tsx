// "/normal-list/$listId": one list's items under its header.
import { getRouteApi } from "@tanstack/react-router";
import { useEffect, useLayoutEffect } from "react";

import { commands } from "../bindings";
import { AddItemsToListDialog } from "../components/lists/AddItemsToListDialog";
import { EmptyListView, ListPageView } from "../components/lists/ListPageView";
import { useAddListItemDialogStore, useNormalListItemsStore } from "../components/lists/stores";
import { useRouteListId } from "../components/lists/use-route-list-id";
import { onItemDeleted, onItemRemovedFromList, useAssetDialogStore } from "../stores/asset-dialog";
import { unloadedItemFields } from "../stores/item-list";
import { useListPageStore, type NormalListSource } from "../stores/list-page";

const route = getRouteApi("/normal-list/$listId");

const updateList = (listId: number, title: string | null, description: string | null) =>
  commands.updateListTitleAndDescription(listId, title, description);

const source: NormalListSource = {
  getList: (listId) => commands.getListById(listId),
  clearItems: () => useNormalListItemsStore.setState(unloadedItemFields()),
  refreshItems: (listId) => useNormalListItemsStore.getState().refreshItems(listId),
};

export function NormalListScreen() {
  const id = useRouteListId(route.useParams().listId);
  return id === null ? null : <NormalListPage listId={id} />;
}

function NormalListPage({ listId }: { listId: number }) {
  // Before paint, so the previous list's items never show under this list's header.
  useLayoutEffect(() => {
    void useListPageStore.getState().enterNormalList(listId, source);
  }, [listId]);
  // The item dialog offers "Remove from list" on this page; what it removes or deletes is read anew.
  useEffect(() => {
    useAssetDialogStore.getState().setListId(listId);
    const reread = () => void useNormalListItemsStore.getState().refreshItems(listId);
    const offRemoved = onItemRemovedFromList((removedFrom) => removedFrom === listId && reread());
    const offDeleted = onItemDeleted(reread);
    return () => {
      offRemoved();
      offDeleted();
      useAssetDialogStore.getState().setListId(null);
    };
  }, [listId]);

  return (
    <ListPageView
      kind="normal"
      listId={listId}
      useItems={useNormalListItemsStore}
      update={updateList}
      empty={<EmptyListView onAdd={() => useAddListItemDialogStore.getState().setOpen(true)} />}
    >
      <AddItemsToListDialog listId={listId} />
    </ListPageView>
  );
}

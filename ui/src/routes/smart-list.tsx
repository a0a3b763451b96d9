// "/smart-list/$listId": the items a smart list's criteria select right now, under its header.
import { getRouteApi } from "@tanstack/react-router";
import { useEffect, useLayoutEffect } from "react";

import { commands } from "../bindings";
import { ListPageView } from "../components/lists/ListPageView";
import { useSmartListItemsStore } from "../components/lists/stores";
import { useRouteListId } from "../components/lists/use-route-list-id";
import { onItemDeleted, useAssetDialogStore } from "../stores/asset-dialog";
import { unloadedItemFields } from "../stores/item-list";
import { useListPageStore, type SmartListSource } from "../stores/list-page";

const route = getRouteApi("/smart-list/$listId");

const updateList = (smartListId: number, title: string | null, description: string | null) =>
  commands.updateSmartListTitleAndDescription(smartListId, title, description);

const source: SmartListSource = {
  getSmartList: (smartListId) => commands.getSmartListById(smartListId, false),
  clearItems: () => useSmartListItemsStore.setState({ criteria: null, ...unloadedItemFields() }),
  // Nothing to read (no such list, or it could not be read): the page shows its empty grid.
  settleEmpty: () => useSmartListItemsStore.setState({ loaded: true, _candidatesAnswered: true }),
  setCriteriaAndRefreshItems: (criteria) => useSmartListItemsStore.getState().setCriteriaAndRefreshItems(criteria),
};

export function SmartListScreen() {
  const id = useRouteListId(route.useParams().listId);
  return id === null ? null : <SmartListPage smartListId={id} />;
}

function SmartListPage({ smartListId }: { smartListId: number }) {
  useLayoutEffect(() => {
    void useListPageStore.getState().enterSmartList(smartListId, source);
  }, [smartListId]);
  // An item the item dialog deletes leaves the page at once.
  useEffect(() => {
    useAssetDialogStore.getState().setListId(null);
    return onItemDeleted(() => void useSmartListItemsStore.getState().refreshItems());
  }, []);

  // No empty view: a smart list that matches nothing shows an empty grid.
  return <ListPageView kind="smart" listId={smartListId} useItems={useSmartListItemsStore} update={updateList} />;
}

// "/smart-list/$listId": the items a smart list's criteria select right now, under its header.
import { getRouteApi, useNavigate } from "@tanstack/react-router";
import { useEffect, useLayoutEffect, useMemo } from "react";

import { commands } from "../bindings";
import { ItemGrid } from "../components/lists/item-views";
import { ListHeader, type ListUpdate } from "../components/lists/ListHeader";
import { firstThumbnails, parseListId } from "../components/lists/logic";
import { useSmartListItemsStore } from "../components/lists/stores";
import { onItemDeleted, useAssetDialogStore } from "../stores/asset-dialog";
import { useListPageStore, type SmartListSource } from "../stores/list-page";

const route = getRouteApi("/smart-list/$listId");

const source: SmartListSource = {
  getSmartList: (smartListId) => commands.getSmartListById(smartListId, false),
  clearItems: () => useSmartListItemsStore.setState({ criteria: null, _unsortedAllItems: [], items: [] }),
  setCriteriaAndRefreshItems: (criteria) => useSmartListItemsStore.getState().setCriteriaAndRefreshItems(criteria),
};

export function SmartListScreen() {
  const { listId } = route.useParams();
  const id = parseListId(listId);
  const navigate = useNavigate();
  useEffect(() => {
    if (id === null) void navigate({ to: "/list", replace: true });
  }, [id, navigate]);
  if (id === null) return null;
  return <SmartListPage smartListId={id} />;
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
  const current = useListPageStore((state) => state.pageKey === `smart:${smartListId}`);
  const page = useListPageStore();
  const all = useSmartListItemsStore((state) => state._unsortedAllItems);
  const items = useSmartListItemsStore((state) => state.items);
  const reverse = useSmartListItemsStore((state) => state.reverse);
  const thumbnails = useMemo(() => firstThumbnails(all), [all]);

  const updateList = async (update: ListUpdate) => {
    const result = await commands.updateSmartListTitleAndDescription(
      smartListId,
      "title" in update ? update.title : null,
      "description" in update ? update.description : null,
    );
    if (result.status === "error") console.error(result.error);
    return result.status === "ok";
  };

  return (
    <div
      className="flex size-full flex-col overflow-hidden [view-transition-name:main-content]"
      data-list-id={smartListId}
    >
      <ListHeader
        listId={smartListId}
        isSmartList
        currentSmartListCriteria={current ? page.criteria : null}
        loading={!current || page.loading}
        title={current ? page.title : ""}
        description={current ? page.description : null}
        thumbnails={current ? thumbnails : []}
        updateList={updateList}
      />
      <ItemGrid items={current ? items : []} reverse={reverse} className="flex-1" />
    </div>
  );
}

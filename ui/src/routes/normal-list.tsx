// "/normal-list/$listId": one list's items under its header.
import { getRouteApi, useNavigate } from "@tanstack/react-router";
import { ArchiveX, Plus } from "lucide-react";
import { useEffect, useLayoutEffect, useMemo } from "react";

import { commands } from "../bindings";
import { AddItemsToListDialog } from "../components/lists/AddItemsToListDialog";
import { Button } from "../components/lists/controls";
import { ItemGrid } from "../components/lists/item-views";
import { ListHeader, type ListUpdate } from "../components/lists/ListHeader";
import { firstThumbnails, parseListId } from "../components/lists/logic";
import { useAddListItemDialogStore, useNormalListItemsStore } from "../components/lists/stores";
import { useI18nStore } from "../i18n/store";
import { onItemDeleted, onItemRemovedFromList, useAssetDialogStore } from "../stores/asset-dialog";
import { useListPageStore, type NormalListSource } from "../stores/list-page";

const route = getRouteApi("/normal-list/$listId");

const source: NormalListSource = {
  getList: (listId) => commands.getListById(listId),
  clearItems: () => useNormalListItemsStore.setState({ _unsortedAllItems: [], items: [] }),
  refreshItems: (listId) => useNormalListItemsStore.getState().refreshItems(listId),
};

export function NormalListScreen() {
  const { listId } = route.useParams();
  const id = parseListId(listId);
  const navigate = useNavigate();
  useEffect(() => {
    if (id === null) void navigate({ to: "/list", replace: true });
  }, [id, navigate]);
  if (id === null) return null;
  return <NormalListPage listId={id} />;
}

function NormalListPage({ listId }: { listId: number }) {
  const texts = useI18nStore((state) => state.i18n.list.normal.background.empty);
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
  const current = useListPageStore((state) => state.pageKey === `normal:${listId}`);
  const page = useListPageStore();
  const all = useNormalListItemsStore((state) => state._unsortedAllItems);
  const items = useNormalListItemsStore((state) => state.items);
  const reverse = useNormalListItemsStore((state) => state.reverse);
  const thumbnails = useMemo(() => firstThumbnails(all), [all]);

  const updateList = async (update: ListUpdate) => {
    const result = await commands.updateListTitleAndDescription(
      listId,
      "title" in update ? update.title : null,
      "description" in update ? update.description : null,
    );
    if (result.status === "error") console.error(result.error);
    return result.status === "ok";
  };

  return (
    <div className="flex size-full flex-col overflow-hidden [view-transition-name:main-content]" data-list-id={listId}>
      <ListHeader
        listId={listId}
        isSmartList={false}
        loading={!current || page.loading}
        title={current ? page.title : ""}
        description={current ? page.description : null}
        thumbnails={current ? thumbnails : []}
        updateList={updateList}
      />
      {current && items.length > 0 ? (
        <ItemGrid items={items} reverse={reverse} className="flex-1" />
      ) : (
        <div className="flex flex-1 flex-col items-center justify-center gap-4 text-center">
          <ArchiveX className="size-24 text-muted-foreground" aria-hidden />
          <p className="text-muted-foreground">{texts.title}</p>
          <Button onClick={() => useAddListItemDialogStore.getState().setOpen(true)}>
            <Plus aria-hidden />
            {texts.action}
          </Button>
        </div>
      )}
      <AddItemsToListDialog listId={listId} />
    </div>
  );
}

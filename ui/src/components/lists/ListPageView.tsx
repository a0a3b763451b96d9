// What the list page and the smart-list page share: the column with the header, then the grid
// of the page's items or, when there are none, the page's empty view. Until the page store holds
// this very page (its key), the header shows its loading state and the grid nothing, so the
// previous list's title or items never appear under this one; until the page's items have been
// read, the grid's loading state stands where the empty view would be.
import { ArchiveX, Plus } from "lucide-react";
import { useMemo, type ReactNode } from "react";

import type { Item } from "../../bindings";
import type { Result } from "../../bindings/transport";
import { useI18nStore } from "../../i18n/store";
import { useListPageStore } from "../../stores/list-page";
import { Button } from "../ui/button";
import { ItemGrid, ItemGridLoading } from "./item-views";
import { ListHeader, type ListUpdate } from "./ListHeader";
import { firstThumbnails } from "./logic";

/** The fields of an item-list store the page reads. */
type PageItems = { _unsortedAllItems: Item[]; items: Item[]; reverse: boolean; loaded: boolean };

export function ListPageView({
  kind,
  listId,
  useItems,
  update,
  empty,
  children,
}: {
  kind: "normal" | "smart";
  listId: number;
  /** The page's item store (its hook). */
  useItems: <T>(selector: (state: PageItems) => T) => T;
  /** The title-and-description command of the kind, given null for a field left as it is. */
  update: (listId: number, title: string | null, description: string | null) => Promise<Result<null, string>>;
  /** Shown in place of the grid while the page has no items; without one the grid stays, empty. */
  empty?: ReactNode;
  /** The page's dialogs. */
  children?: ReactNode;
}) {
  const current = useListPageStore((state) => state.pageKey === `${kind}:${listId}`);
  const page = useListPageStore();
  const all = useItems((state) => state._unsortedAllItems);
  const items = useItems((state) => state.items);
  const reverse = useItems((state) => state.reverse);
  const loaded = useItems((state) => state.loaded);
  // The header's stack: the first five of the page's whole answer, not of the filtered grid.
  const thumbnails = useMemo(() => firstThumbnails(all), [all]);

  const updateList = async (change: ListUpdate) => {
    const result = await update(
      listId,
      "title" in change ? change.title : null,
      "description" in change ? change.description : null,
    );
    if (result.status === "error") console.error(result.error);
    return result.status === "ok";
  };

  const shown = current ? items : [];
  return (
    <div className="flex size-full flex-col overflow-hidden [view-transition-name:main-content]" data-list-id={listId}>
      <ListHeader
        listId={listId}
        isSmartList={kind === "smart"}
        currentSmartListCriteria={kind === "smart" ? (current ? page.criteria : null) : undefined}
        loading={!current || page.loading}
        title={current ? page.title : ""}
        description={current ? page.description : null}
        thumbnails={current ? thumbnails : []}
        updateList={updateList}
      />
      {shown.length === 0 && (!current || !loaded) ? (
        <ItemGridLoading className="flex-1" />
      ) : shown.length === 0 && empty !== undefined ? (
        empty
      ) : (
        <ItemGrid items={shown} reverse={reverse} className="flex-1" />
      )}
      {children}
    </div>
  );
}

/** A list page without items: the icon, the text and a button that opens the add-items dialog. */
export function EmptyListView({ onAdd }: { onAdd: () => void }) {
  const texts = useI18nStore((state) => state.i18n.list.normal.background.empty);
  return (
    <div className="flex flex-1 flex-col items-center justify-center gap-4 text-center">
      <ArchiveX className="size-24 text-muted-foreground" aria-hidden />
      <p className="text-muted-foreground">{texts.title}</p>
      <Button onClick={onAdd}>
        <Plus aria-hidden />
        {texts.action}
      </Button>
    </div>
  );
}

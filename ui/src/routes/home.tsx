// "/": the whole library as one grid, items being imported first, with the search box, the
// filter and sort controls of the home list, the download-manager button and the add button.
import { ArchiveX, Download, Plus, SearchX } from "lucide-react";
import { useEffect, useMemo, type MouseEvent } from "react";

import { useAnalyticsStore } from "../analytics/store";
import { openUrl } from "../bindings/framework";
import { EmptyState } from "../components/EmptyState";
import { ExternalLinkButton } from "../components/ExternalLinkButton";
import { buttonClass } from "../components/ui/button";
import { FilterPopover } from "../components/item-filter/FilterPopover";
import { SearchInput } from "../components/item-filter/SearchInput";
import { SortSelector } from "../components/item-filter/SortSelector";
import { ItemGrid } from "../components/item-grid/ItemGrid";
import { ItemGridLoading } from "../components/item-grid/ItemGridLoading";
import { LoadFailed } from "../components/LoadFailed";
import { Tooltip, TooltipContent, TooltipProvider, TooltipTrigger } from "../components/ui/tooltip";
import { useI18nStore } from "../i18n/store";
import { ZINDO_LIBRARY_URL, ZINDO_WEB_BASE } from "../settings";
import { useAddItemDialogStore } from "../stores/add-item-dialog";
import { onItemDeleted, useAssetDialogStore } from "../stores/asset-dialog";
import { useDownloadManagerStore } from "../stores/download-manager";
import { useImportingItemsStore } from "../stores/importing-items";
import { filterIsEmpty } from "../stores/item-list";
import { useItemsStore } from "../stores/items";
import { shownImportingItems } from "./home-logic";

// The launch page view goes out once per page load, however often the screen mounts again.
let launchViewRequested = false;

function openInBrowser(event: MouseEvent, url: string) {
  event.preventDefault();
  void openUrl(url).then((result) => {
    if (result.status === "error") console.error(result.error);
  });
}

function SearchHeader() {
  const filter = useItemsStore((state) => state.filter);
  const invalid = useItemsStore((state) => state.invalidQueryText);
  const openDownloads = useDownloadManagerStore((state) => state.setOpen);
  return (
    <div className="flex items-center p-4">
      <div className="w-36 shrink-0">
        <a href={ZINDO_WEB_BASE} onClick={(event) => openInBrowser(event, ZINDO_WEB_BASE)} className="inline-block">
          <img src="/zindo_logo.png" alt="Zindo Logo" className="h-12 rounded-md" />
        </a>
      </div>
      <div className="mx-auto flex w-full max-w-[40rem] items-center gap-2">
        <SearchInput
          className="w-full"
          value={filter.text ?? ""}
          invalid={invalid}
          data-testid="home-search"
          onChange={(event) => {
            const text = event.target.value.trim();
            const current = useItemsStore.getState();
            void current.applyFilter({ ...current.filter, text: text === "" ? null : text });
          }}
        />
        <FilterPopover destination="top-page" />
        <SortSelector destination="top-page" className="w-40 shrink-0 md:w-auto" />
        <button
          type="button"
          aria-label="download manager"
          className={buttonClass("outline", "size-8")}
          onClick={() => openDownloads(true)}
        >
          <Download className="size-4" aria-hidden />
        </button>
      </div>
      <div className="w-0 shrink-0 lg:w-36" />
    </div>
  );
}

function ItemAreaContent() {
  const texts = useI18nStore((state) => state.i18n);
  const items = useItemsStore((state) => state.items);
  const reverse = useItemsStore((state) => state.reverse);
  const filter = useItemsStore((state) => state.filter);
  const filterAppliedIds = useItemsStore((state) => state.filterAppliedIds);
  const connectionError = useItemsStore((state) => state.connectionError);
  const importingItems = useImportingItemsStore((state) => state.importingItems);
  const loaded = useItemsStore((state) => state.loaded);
  const importingLoaded = useImportingItemsStore((state) => state.loaded);
  useEffect(() => {
    void useItemsStore.getState().refreshItems();
  }, []);
  const shown = useMemo(
    () => shownImportingItems(importingItems, filterAppliedIds),
    [importingItems, filterAppliedIds],
  );

  if (connectionError !== null) {
    return (
      <LoadFailed
        title={texts.misc.connectionFailed.title}
        detail={useI18nStore.getState().placeholder(texts.misc.connectionFailed.description, [connectionError])}
        onRetry={() => {
          void useItemsStore.getState().refreshItems();
          void useImportingItemsStore.getState().refreshImportingItems();
        }}
      />
    );
  }
  if (items.length === 0 && importingItems.length === 0) {
    // Empty only once both reads have answered so.
    if (!loaded || !importingLoaded) return <ItemGridLoading className="h-full" />;
    if (filterIsEmpty(filter)) {
      return (
        <EmptyState icon={ArchiveX} title={texts.asset.noItemsRegistered.title}>
          <ExternalLinkButton href={ZINDO_LIBRARY_URL} label={texts.asset.noItemsRegistered.action} />
        </EmptyState>
      );
    }
    return (
      <EmptyState icon={SearchX} title={texts.asset.noItemsFound.title}>
        <button
          type="button"
          className={buttonClass("secondary", "h-9 px-4")}
          onClick={() => {
            const store = useItemsStore.getState();
            store.clearFilter();
            void store.refreshItems();
          }}
        >
          {texts.asset.noItemsFound.action}
        </button>
      </EmptyState>
    );
  }
  return <ItemGrid items={items} reverse={reverse} importingItems={shown} className="h-full" />;
}

/** The area under the header; it carries the search text its content was filtered with. */
function ItemArea() {
  const text = useItemsStore((state) => state.filter.text);
  return (
    <div className="min-h-0 flex-1" data-testid="item-area" data-search={text ?? ""}>
      <ItemAreaContent />
    </div>
  );
}

function AddItemButton() {
  const tooltip = useI18nStore((state) => state.i18n.asset.addItem.buttonTooltip);
  const setOpen = useAddItemDialogStore((state) => state.setOpen);
  return (
    <div className="absolute right-8 bottom-6 size-16 rounded-full bg-background">
      <TooltipProvider>
        <Tooltip>
          <TooltipTrigger asChild>
            <button
              type="button"
              aria-label={tooltip}
              data-testid="add-item-button"
              className="flex size-16 items-center justify-center rounded-full bg-primary text-primary-foreground shadow-md transition-colors outline-none hover:bg-primary/90 focus-visible:ring-[3px] focus-visible:ring-ring/50"
              onClick={() => setOpen(true)}
            >
              <Plus className="size-8" aria-hidden />
            </button>
          </TooltipTrigger>
          <TooltipContent side="left">{tooltip}</TooltipContent>
        </Tooltip>
      </TooltipProvider>
    </div>
  );
}

export function HomeScreen() {
  const initialize = useAnalyticsStore((state) => state.initialize);
  useEffect(() => {
    if (launchViewRequested) return;
    launchViewRequested = true;
    initialize();
  }, [initialize]);
  // The item dialog (mounted in the root layout) offers no list here; an item it deletes leaves
  // the grid at once.
  useEffect(() => {
    useAssetDialogStore.getState().setListId(null);
    return onItemDeleted((item) => useItemsStore.getState().deleteItemFromFrontend(item.id));
  }, []);
  useEffect(() => {
    void useImportingItemsStore
      .getState()
      .refreshImportingItems()
      .catch((error: unknown) => console.error(error));
  }, []);
  return (
    <div className="relative flex h-full flex-col overflow-hidden [view-transition-name:main-content]">
      <SearchHeader />
      <div role="separator" className="mx-auto h-px w-full max-w-5xl shrink-0 bg-border" />
      <ItemArea />
      <AddItemButton />
    </div>
  );
}

// "/list": the user's lists and smart lists as cards, newest first, with the kind chips and the
// create button.
import { useNavigate } from "@tanstack/react-router";
import { ArchiveX, List as ListIcon, Plus, Sparkles } from "lucide-react";
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";

import { commands, type List, type SmartList, type Thumbnail } from "../bindings";
import { Button } from "../components/ui/button";
import { Skeleton } from "../components/ui/loading";
import { CreateListDialog } from "../components/lists/CreateListDialog";
import { prefetchThumbnailsFolder } from "../components/lists/item-views";
import { ListThumbnails } from "../components/lists/ListThumbnails";
import {
  criteriaToFilter,
  entryPath,
  firstThumbnails,
  listEntries,
  type ListEntry,
  type ListsFilter,
} from "../components/lists/logic";
import { cn } from "../components/ui/cn";
import { useI18nStore } from "../i18n/store";

export function ListScreen() {
  const texts = useI18nStore((state) => state.i18n.list);
  const [loading, setLoading] = useState(true);
  const [lists, setLists] = useState<List[]>([]);
  const [smartLists, setSmartLists] = useState<SmartList[]>([]);
  const [filter, setFilter] = useState<ListsFilter>("all");
  const [creating, setCreating] = useState(false);

  useEffect(() => {
    let live = true;
    // The stacks' pictures need the thumbnails folder: asked for beside the lists.
    prefetchThumbnailsFolder();
    void Promise.all([
      commands.getAllLists().then((result) => {
        if (result.status === "error") console.error(result.error);
        else if (live) setLists(result.data);
      }),
      commands.getAllSmartLists(false).then((result) => {
        if (result.status === "error") console.error(result.error);
        else if (live) setSmartLists(result.data);
      }),
    ]).then(() => live && setLoading(false));
    return () => {
      live = false;
    };
  }, []);

  const entries = useMemo(() => listEntries(lists, smartLists, filter), [lists, smartLists, filter]);
  const chips: [ListsFilter, string][] = [
    ["all", texts.filter.all],
    ["list", texts.filter.list],
    ["smartList", texts.filter.smartList],
  ];

  return (
    // The cards lay their picture beside the text only where a third of the screen leaves the
    // text room to read whole (about 30rem a card); narrower, the text goes below the picture.
    <div className="@container flex h-full flex-col gap-4 overflow-y-auto p-4 [view-transition-name:main-content]">
      <div className="flex flex-wrap items-center justify-between gap-2">
        <div className="flex gap-2" role="group">
          {chips.map(([value, label]) => (
            <button
              key={value}
              type="button"
              data-testid={`list-filter-${value}`}
              aria-pressed={filter === value}
              onClick={() => setFilter(value)}
              className={cn(
                "cursor-pointer rounded-full border px-4 py-1 text-sm",
                filter === value
                  ? "border-primary bg-primary text-primary-foreground"
                  : "bg-background hover:bg-accent",
              )}
            >
              {label}
            </button>
          ))}
        </div>
        <Button onClick={() => setCreating(true)}>
          <Plus aria-hidden />
          {texts.create.button}
        </Button>
      </div>
      {loading ? (
        <div className="grid grid-cols-3 gap-2">
          <Skeleton className="h-44 @min-[94rem]:h-28" />
          <Skeleton className="h-44 @min-[94rem]:h-28" />
        </div>
      ) : entries.length === 0 ? (
        <EmptyLists />
      ) : (
        <div className="grid grid-cols-3 gap-2" data-testid="list-cards">
          {entries.map((entry) => (
            <ListCard key={`${entry.isSmartList ? "s" : "l"}${entry.id}`} entry={entry} />
          ))}
        </div>
      )}
      <CreateListDialog open={creating} onOpenChange={setCreating} />
    </div>
  );
}

function EmptyLists() {
  const texts = useI18nStore((state) => state.i18n.list);
  const [creating, setCreating] = useState(false);
  return (
    <div className="flex flex-1 flex-col items-center justify-center gap-4 text-center">
      <ArchiveX className="size-24 text-muted-foreground" aria-hidden />
      <p className="text-muted-foreground">{texts.background.noLists}</p>
      <Button data-testid="empty-create" onClick={() => setCreating(true)}>
        <Plus aria-hidden />
        {texts.create.button}
      </Button>
      <CreateListDialog open={creating} onOpenChange={setCreating} />
    </div>
  );
}

// One observer for every card: a screen of 200 lists would otherwise keep 200 of them.
const waiting = new Map<Element, () => void>();
let observer: IntersectionObserver | null = null;
function whenShown(element: Element, shown: () => void): () => void {
  observer ??= new IntersectionObserver((records) => {
    for (const record of records) {
      if (!record.isIntersecting) continue;
      waiting.get(record.target)?.();
      waiting.delete(record.target);
      observer?.unobserve(record.target);
    }
  });
  waiting.set(element, shown);
  observer.observe(element);
  return () => {
    waiting.delete(element);
    observer?.unobserve(element);
  };
}

/** A card's pictures, read the first time it comes into view. */
function useCardThumbnails(entry: ListEntry) {
  const box = useRef<HTMLDivElement>(null);
  const [seen, setSeen] = useState(false);
  const [thumbnails, setThumbnails] = useState<(Thumbnail | null)[]>([]);
  const [loading, setLoading] = useState(true);

  // A card already in view when it is laid out starts its read before the first paint; the
  // others wait for the observer.
  useLayoutEffect(() => {
    const element = box.current;
    if (!element || seen) return;
    const place = element.getBoundingClientRect();
    if (place.bottom > 0 && place.top < window.innerHeight && place.right > 0 && place.left < window.innerWidth) {
      setSeen(true);
      return;
    }
    return whenShown(element, () => setSeen(true));
  }, [seen]);

  useEffect(() => {
    if (!seen) return;
    let live = true;
    const load = async () => {
      if (!entry.isSmartList) {
        const result = await commands.getAllListItems(entry.id);
        if (result.status === "error") console.error(result.error);
        else if (live) setThumbnails(firstThumbnails(result.data));
      } else if (entry.criteria) {
        const result = await commands.searchItems(criteriaToFilter(entry.criteria), "ImportedAt");
        if (result.status === "error")
          console.error(result.error.type === "DatabaseError" ? result.error.data : result.error.type);
        else if (live) setThumbnails(result.data.map((item) => item.thumbnail ?? null));
      }
    };
    void load().finally(() => live && setLoading(false));
    return () => {
      live = false;
    };
  }, [seen, entry.id, entry.isSmartList, entry.criteria]);

  return { box, seen, thumbnails, loading };
}

function ListCard({ entry }: { entry: ListEntry }) {
  const navigate = useNavigate();
  const { box, seen, thumbnails, loading } = useCardThumbnails(entry);
  const Icon = entry.isSmartList ? Sparkles : ListIcon;
  return (
    <div
      ref={box}
      role="link"
      tabIndex={0}
      data-testid="list-card"
      data-kind={entry.isSmartList ? "smart" : "normal"}
      data-loaded={loading ? undefined : "true"}
      onClick={() => void navigate({ to: entryPath(entry) })}
      onKeyDown={(event) => {
        if (event.key === "Enter") void navigate({ to: entryPath(entry) });
      }}
      className="flex w-full cursor-pointer flex-col rounded-xl border [contain-intrinsic-size:auto_11rem] [content-visibility:auto] @min-[94rem]:[contain-intrinsic-size:auto_7rem] bg-card px-8 pt-2 pb-6 text-card-foreground shadow-sm hover:bg-accent @min-[94rem]:flex-row @min-[94rem]:items-center @min-[94rem]:gap-4 @min-[94rem]:pb-2"
    >
      <div className="h-24 w-32 shrink-0">
        <ListThumbnails size="sm" layout="horizontal" thumbnails={thumbnails} isLoading={loading} pulse={seen} />
      </div>
      <div className="flex min-w-0 flex-col gap-1">
        <div className="flex min-w-0 items-center gap-2">
          <Icon
            className={cn("size-5 shrink-0", entry.isSmartList ? "text-primary" : "text-muted-foreground")}
            aria-hidden
          />
          <span data-testid="list-card-title" className="min-w-0 font-semibold wrap-anywhere">
            {entry.title}
          </span>
        </div>
        <span
          data-testid="list-card-description"
          title={entry.description ?? entry.title}
          className="line-clamp-3 text-sm text-muted-foreground wrap-anywhere"
        >
          {entry.description ?? entry.title}
        </span>
      </div>
    </div>
  );
}

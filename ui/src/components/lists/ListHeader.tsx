// The head of a list page: back button, thumbnail stack, title and description edited in place,
// the search box over the page's items and the list's menu.
import { useNavigate } from "@tanstack/react-router";
import { ArrowLeft, Sparkles } from "lucide-react";
import { useEffect, useState } from "react";

import type { SmartListCriteria, Thumbnail } from "../../bindings";
import { useI18nStore } from "../../i18n/store";
import { Button } from "../ui/button";
import { Skeleton } from "../ui/loading";
import { Separator } from "../ui/separator";
import { InlineEditableText } from "../ui/InlineEditableText";
import { FilterPopover, SearchInput, SortSelector } from "./item-views";
import { ListMenu } from "./ListMenu";
import { ListThumbnails } from "./ListThumbnails";
import { useNormalListItemsStore, useSmartListItemsStore } from "./stores";

export type ListUpdate = { title: string } | { description: string };

export function ListHeader(props: {
  listId: number;
  isSmartList: boolean;
  currentSmartListCriteria?: SmartListCriteria | null;
  loading: boolean;
  title: string;
  description: string | null;
  thumbnails: (Thumbnail | null)[];
  updateList: (update: ListUpdate) => Promise<boolean>;
}) {
  const navigate = useNavigate();
  const texts = useI18nStore((state) => state.i18n);
  const [title, setTitle] = useState(props.title);
  const [description, setDescription] = useState(props.description);
  useEffect(() => setTitle(props.title), [props.title]);
  useEffect(() => setDescription(props.description), [props.description]);

  const store = props.isSmartList ? useSmartListItemsStore : useNormalListItemsStore;
  const filter = store((state) => state.filter);
  const invalid = store((state) => state.invalidQueryText);
  const applyFilter = store((state) => state.applyFilter);

  return (
    <div className="flex w-full flex-col">
      <Button variant="ghost" className="mt-4 ml-4 w-fit" onClick={() => void navigate({ to: "/list" })}>
        <ArrowLeft aria-hidden />
        {texts.general.back}
      </Button>
      <div className="flex h-48 items-center gap-4 md:h-42">
        <div className="ml-4 h-32 w-42 shrink-0">
          <ListThumbnails size="sm" layout="square" thumbnails={props.thumbnails} isLoading={false} />
        </div>
        <div className="flex w-full min-w-0 flex-col">
          <div className="flex min-w-0 items-center gap-1">
            {props.isSmartList && <Sparkles className="size-6 shrink-0 text-primary" aria-hidden />}
            {props.loading ? (
              <Skeleton className="h-10 w-48" />
            ) : (
              <InlineEditableText
                testId="list-title"
                value={title}
                onUpdate={async (text) => {
                  const stored = await props.updateList({ title: text });
                  if (stored) setTitle(text);
                  return stored;
                }}
                inputClassName="text-3xl font-bold"
                buttonClassName="size-8"
                iconClassName="size-6"
              />
            )}
          </div>
          {props.loading ? (
            <Skeleton className="my-2 h-6 w-64" />
          ) : (
            <InlineEditableText
              testId="list-description"
              value={description ?? title}
              allowEmpty
              onUpdate={async (text) => {
                const stored = await props.updateList({ description: text });
                if (stored) setDescription(text);
                return stored;
              }}
              inputClassName="text-sm text-muted-foreground"
              buttonClassName="size-6"
              iconClassName="size-4"
            />
          )}
          <div className="mt-4 flex flex-col gap-2 pr-4 sm:flex-row sm:items-center">
            <SearchInput
              data-testid="list-search"
              className="w-full max-w-96"
              placeholder={texts.list.header.searchPlaceholder}
              value={filter.text ?? ""}
              invalid={invalid}
              onChange={(event) => {
                const text = event.target.value;
                void applyFilter({ ...filter, text: text === "" ? null : text });
              }}
            />
            <FilterPopover destination={props.isSmartList ? "smart-list" : "normal-list"} listId={props.listId} />
            <SortSelector
              destination={props.isSmartList ? "smart-list" : "normal-list"}
              className="w-full max-w-40 lg:w-auto lg:max-w-none"
            />
            <ListMenu
              listId={props.listId}
              isSmartList={props.isSmartList}
              currentSmartListCriteria={props.currentSmartListCriteria ?? null}
            />
          </div>
        </div>
      </div>
      <Separator className="mx-4 w-auto" />
    </div>
  );
}

// `FilterPopover`: the filter button with its badge and the panel it opens. The categories and
// tags load with the button, not when the panel opens; every edit applies at once to the bound
// store, which keeps the filter across screens.
import { Funnel, X } from "lucide-react";
import { useEffect, useMemo, useState } from "react";

import { commands } from "../../bindings";
import { useI18nStore } from "../../i18n/store";
import { useSmartListItemsStore } from "../../stores/smart-list-items";
import { buttonClass } from "../ui/button";
import { useFilterBinding, type FilterDestination } from "./destination";
import {
  appliedFilterCount,
  categoriesFrom,
  clearedFilter,
  toggledTags,
  withCategory,
  type Categories,
} from "./filter-logic";
import { FilterPanel } from "./FilterPanel";
import { Popover, PopoverContent, PopoverTrigger } from "../ui/popover";

async function loadTags(destination: FilterDestination, listId: number | undefined, smartItemIds: string[]) {
  if (destination === "smart-list") return commands.getZindoTagsByItemIds(smartItemIds);
  if (destination === "normal-list" && listId !== undefined) return commands.getZindoTagsByListId(listId);
  return commands.getAllZindoTags();
}

export function FilterPopover({ destination, listId }: { destination: FilterDestination; listId?: number }) {
  const i18n = useI18nStore((state) => state.i18n);
  const placeholder = useI18nStore((state) => state.placeholder);
  const { filter, applyFilter } = useFilterBinding(destination);
  const smartItems = useSmartListItemsStore((state) => (destination === "smart-list" ? state.items : null));
  const smartItemIds = useMemo(() => (smartItems ?? []).map((item) => item.id), [smartItems]);
  const [categories, setCategories] = useState<Categories>(() => new Map());
  const [tags, setTags] = useState<string[]>([]);

  useEffect(() => {
    let current = true;
    void commands
      .getZindoCategories()
      .then((result) => {
        if (!current) return;
        if (result.status === "error") console.error(result.error);
        else setCategories(categoriesFrom(result.data));
      })
      .catch((error: unknown) => console.error(error));
    void loadTags(destination, listId, smartItemIds)
      .then((result) => {
        // A list left before its tags arrived does not fill the next one's panel.
        if (!current) return;
        if (result.status === "error") console.error(result.error);
        else setTags(result.data);
      })
      .catch((error: unknown) => console.error(error));
    return () => {
      current = false;
    };
  }, [destination, listId, smartItemIds]);

  const count = appliedFilterCount(filter);
  const texts = i18n.filter;
  return (
    <Popover>
      <PopoverTrigger asChild>
        <button type="button" className={buttonClass("outline", "relative h-9 px-3")} data-testid="filter-button">
          <Funnel className="size-4" aria-hidden />
          {texts.button}
          {count > 0 && (
            <span
              data-testid="filter-badge"
              className="absolute -top-2 -right-2 flex size-5 items-center justify-center rounded-full bg-primary text-xs text-primary-foreground"
            >
              {count}
            </span>
          )}
        </button>
      </PopoverTrigger>
      <PopoverContent className="flex w-[400px] flex-col gap-6" data-testid="filter-popover">
        <div className="flex items-center justify-between">
          <span className="text-sm text-muted-foreground">
            {placeholder(texts.popover.amountOfFiltersApplied, [count])}
          </span>
          <button
            type="button"
            disabled={count === 0}
            className={buttonClass("outline", "h-8 px-3")}
            onClick={() => void applyFilter(clearedFilter(filter))}
          >
            <X className="size-4" aria-hidden />
            {texts.popover.reset}
          </button>
        </div>
        <FilterPanel
          categories={categories}
          parentCategory={filter.main_category}
          subCategory={filter.sub_category}
          onSelectCategory={(parent, sub) => void applyFilter(withCategory(filter, parent, sub))}
          ageRestriction={filter.age_restriction ?? "All"}
          setAgeRestriction={(value) => void applyFilter({ ...filter, age_restriction: value })}
          tags={tags}
          selectedTags={filter.tag ?? []}
          onToggleTag={(tag) => void applyFilter({ ...filter, tag: toggledTags(filter.tag, tag) })}
          onClearSelectedTags={() => void applyFilter({ ...filter, tag: null })}
        />
      </PopoverContent>
    </Popover>
  );
}

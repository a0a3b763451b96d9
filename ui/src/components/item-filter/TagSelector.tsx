// `TagSelector`: a searchable, virtualised list of tags with a checkbox each.
import { Check, X } from "lucide-react";
import { useMemo, useState } from "react";

import { useI18nStore } from "../../i18n/store";
import { VirtualList } from "../item-grid/VirtualList";
import { cn } from "../ui/cn";
import { buttonClass } from "../ui/button";
import { tagListHeight, visibleTags } from "./filter-logic";
import { SearchInput } from "./SearchInput";

export function TagSelector({
  tags,
  selectedTags,
  onToggleTag,
  onClearSelectedTags,
}: {
  tags: readonly string[];
  selectedTags: readonly string[];
  onToggleTag: (tag: string) => void;
  onClearSelectedTags: () => void;
}) {
  const texts = useI18nStore((state) => state.i18n.filter.popover.tag);
  const placeholder = useI18nStore((state) => state.placeholder);
  const [search, setSearch] = useState("");
  const shown = useMemo(() => visibleTags(tags, search), [tags, search]);
  const selected = useMemo(() => new Set(selectedTags), [selectedTags]);
  return (
    <div className="flex flex-col gap-2">
      <SearchInput value={search} onChange={(event) => setSearch(event.target.value)} className="h-8" />
      <div className="flex items-center justify-between">
        <span className="text-sm text-muted-foreground">{placeholder(texts.selected, [selectedTags.length])}</span>
        <button type="button" className={buttonClass("outline", "h-8 px-3")} onClick={onClearSelectedTags}>
          <X className="size-4" aria-hidden />
          {texts.clear}
        </button>
      </div>
      <div style={{ height: tagListHeight(shown.length) }} data-testid="tag-list">
        <VirtualList
          items={shown}
          estimateSize={24}
          gap={0}
          className="h-full"
          innerDivClassName="pr-3"
          getItemKey={(tag) => tag}
          renderItem={(tag) => {
            const checked = selected.has(tag);
            return (
              <div className="flex h-6 items-center gap-2">
                <button
                  type="button"
                  role="checkbox"
                  aria-checked={checked}
                  aria-label={tag}
                  onClick={() => onToggleTag(tag)}
                  className={cn(
                    "flex size-4 shrink-0 items-center justify-center rounded-[4px] border border-input",
                    checked && "border-primary bg-primary text-primary-foreground",
                  )}
                >
                  {checked && <Check className="size-3.5" aria-hidden />}
                </button>
                <button type="button" className="min-w-0 truncate text-left text-sm" onClick={() => onToggleTag(tag)}>
                  {tag}
                </button>
              </div>
            );
          }}
        />
      </div>
    </div>
  );
}

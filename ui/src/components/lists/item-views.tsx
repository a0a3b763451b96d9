// The item views the list screens draw with: the shared grid, picture and row card, and the
// search box and filter panel of the criteria. Kept behind this one module so the list screens
// take the shared item views from here alone.
import { CircleAlert, Search, X } from "lucide-react";
import { useEffect, useMemo, useRef, useState, type ChangeEvent, type InputHTMLAttributes } from "react";

import type { AgeRestriction } from "../../bindings";
import { useI18nStore } from "../../i18n/store";
import { cn } from "../ui/cn";
import { Tooltip, TooltipContent, TooltipProvider, TooltipTrigger } from "../ui/tooltip";
import { Button } from "./controls";

export { ItemGrid, ItemRowCard, ThumbnailImage } from "../item-grid";

/** The search box: reports every edit (after an input-method composition ends), with a clear button. */
export function SearchInput({
  value,
  onChange,
  invalid = false,
  className,
  inputClassName,
  placeholder,
  ...rest
}: Omit<InputHTMLAttributes<HTMLInputElement>, "value" | "onChange"> & {
  value?: string;
  onChange?: (event: ChangeEvent<HTMLInputElement>) => void;
  invalid?: boolean;
  inputClassName?: string;
}) {
  const texts = useI18nStore((state) => state.i18n);
  const [text, setText] = useState(value ?? "");
  const composing = useRef(false);
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => setText(value ?? ""), [value]);
  const report = (event: ChangeEvent<HTMLInputElement>) => onChange?.(event);
  return (
    <div className={cn("relative", className)}>
      <TooltipProvider>
        {invalid ? (
          <Tooltip>
            <TooltipTrigger asChild>
              <CircleAlert
                data-testid="search-invalid"
                className="absolute top-1/2 left-2 size-5 -translate-y-1/2 text-destructive"
              />
            </TooltipTrigger>
            <TooltipContent side="right">{texts.filter.invalidTextForSearch}</TooltipContent>
          </Tooltip>
        ) : (
          <Search className="absolute top-1/2 left-2 size-5 -translate-y-1/2 text-muted-foreground" aria-hidden />
        )}
      </TooltipProvider>
      <input
        ref={input}
        type="text"
        value={text}
        placeholder={placeholder ?? texts.general.search}
        aria-invalid={invalid || undefined}
        className={cn(
          "h-9 w-full rounded-md border border-input bg-transparent px-8 text-sm outline-none focus-visible:ring-[3px] focus-visible:ring-ring/50 aria-invalid:border-destructive dark:bg-input/30",
          inputClassName,
        )}
        onChange={(event) => {
          setText(event.target.value);
          if (!composing.current) report(event);
        }}
        onCompositionStart={() => (composing.current = true)}
        onCompositionEnd={(event) => {
          composing.current = false;
          report(event as unknown as ChangeEvent<HTMLInputElement>);
        }}
        {...rest}
      />
      {text !== "" && (
        <button
          type="button"
          aria-label="clear"
          className="absolute top-1/2 right-2 -translate-y-1/2 cursor-pointer text-muted-foreground"
          onClick={() => {
            setText("");
            const target = input.current!;
            target.value = "";
            onChange?.({ target, currentTarget: target } as ChangeEvent<HTMLInputElement>);
          }}
        >
          <X className="size-5" aria-hidden />
        </button>
      )}
    </div>
  );
}

const selectClass = "h-9 w-full rounded-md border border-input bg-transparent px-2 text-sm dark:bg-input/30";

/** Category pair, age restriction and tags of a filter, bound to the caller's values. */
export function FilterPanel(props: {
  categories: Map<string, string[]>;
  parentCategory: string | null;
  subCategory: string | null;
  onSelectCategory: (parent: string | null, sub: string | null) => void;
  ageRestriction: AgeRestriction;
  setAgeRestriction: (value: AgeRestriction) => void;
  tags: string[];
  selectedTags: string[];
  onToggleTag: (tag: string) => void;
  onClearSelectedTags: () => void;
}) {
  const texts = useI18nStore((state) => state.i18n.filter.popover);
  const placeholder = useI18nStore((state) => state.placeholder);
  const [tagSearch, setTagSearch] = useState("");
  const shownTags = useMemo(() => {
    const needle = tagSearch.toLocaleLowerCase();
    return props.tags.filter((tag) => tag.toLocaleLowerCase().includes(needle));
  }, [props.tags, tagSearch]);
  const subs = props.parentCategory ? (props.categories.get(props.parentCategory) ?? []) : [];
  const age = props.ageRestriction;
  return (
    <div className="grid gap-4">
      <div className="grid grid-cols-2 gap-2">
        <label className="grid gap-1 text-sm">
          {texts.category.parent.self}
          <select
            data-testid="criteria-category"
            className={selectClass}
            value={props.parentCategory ?? ""}
            onChange={(event) => props.onSelectCategory(event.target.value || null, null)}
          >
            <option value="">{texts.category.parent.placeholder}</option>
            {[...props.categories.keys()].map((name) => (
              <option key={name} value={name}>
                {name}
              </option>
            ))}
          </select>
        </label>
        <label className="grid gap-1 text-sm">
          {texts.category.sub.self}
          <select
            data-testid="criteria-subcategory"
            className={selectClass}
            value={props.subCategory ?? ""}
            disabled={!props.parentCategory}
            onChange={(event) => props.onSelectCategory(props.parentCategory, event.target.value || null)}
          >
            <option value="">{texts.category.sub.placeholder}</option>
            {subs.map((name) => (
              <option key={name} value={name}>
                {name}
              </option>
            ))}
          </select>
        </label>
      </div>
      <div className="grid gap-1">
        <span className="text-sm">{texts.ageRestriction.self}</span>
        <div className="grid grid-cols-2 gap-2">
          <Button
            variant={age === "Safe" ? "default" : "outline"}
            onClick={() => props.setAgeRestriction(age === "Safe" ? "All" : "Safe")}
          >
            {texts.ageRestriction.all}
          </Button>
          <Button
            variant={age === "AdultOnly" ? "default" : "outline"}
            onClick={() => props.setAgeRestriction(age === "AdultOnly" ? "All" : "AdultOnly")}
          >
            {texts.ageRestriction.adultOnly}
          </Button>
        </div>
      </div>
      <div className="grid gap-1">
        <span className="text-sm">{texts.tag.self}</span>
        <SearchInput value={tagSearch} onChange={(event) => setTagSearch(event.target.value)} inputClassName="h-8" />
        <div className="flex items-center justify-between">
          <span className="text-sm text-muted-foreground">
            {placeholder(texts.tag.selected, [props.selectedTags.length])}
          </span>
          <Button variant="outline" className="h-8" onClick={props.onClearSelectedTags}>
            <X aria-hidden />
            {texts.tag.clear}
          </Button>
        </div>
        <div className="overflow-y-auto pr-3" style={{ height: Math.min(Math.max(shownTags.length * 24, 24), 160) }}>
          {shownTags.map((tag) => (
            <label key={tag} className="flex h-6 cursor-pointer items-center gap-2 text-sm">
              <input
                type="checkbox"
                className="size-4 accent-primary"
                checked={props.selectedTags.includes(tag)}
                onChange={() => props.onToggleTag(tag)}
              />
              <span className="truncate">{tag}</span>
            </label>
          ))}
        </div>
      </div>
    </div>
  );
}

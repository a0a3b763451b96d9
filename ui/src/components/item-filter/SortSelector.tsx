// `SortSelector`: the eight orders of the items, bound to one item store.
import { ArrowDownWideNarrow, ArrowUpNarrowWide, Check, ChevronDown } from "lucide-react";

import { useI18nStore } from "../../i18n/store";
import { cn } from "../ui/cn";
import { buttonClass } from "../ui/button";
import { useSortBinding, type SortDestination } from "./destination";
import { SORT_CHOICES, sortLabel } from "./filter-logic";
import { Popover, PopoverContent, PopoverTrigger } from "../ui/popover";

export function SortSelector({ destination, className }: { destination: SortDestination; className?: string }) {
  const texts = useI18nStore((state) => state.i18n.sort);
  const { sort, reverse, setSort } = useSortBinding(destination);
  const Icon = reverse ? ArrowDownWideNarrow : ArrowUpNarrowWide;
  return (
    <div className={className}>
      <Popover>
        <PopoverTrigger asChild>
          <button
            type="button"
            className={buttonClass("outline", "h-9 w-full justify-start px-3")}
            data-testid="sort-button"
          >
            <Icon className="size-4" aria-hidden />
            <span className="min-w-0 flex-1 truncate text-left">{sortLabel(texts, { sort, reverse })}</span>
            <ChevronDown className="size-4 opacity-50" aria-hidden />
          </button>
        </PopoverTrigger>
        <PopoverContent align="end" className="grid w-auto grid-cols-2 gap-1 p-2" data-testid="sort-popover">
          {SORT_CHOICES.map((choice) => {
            const current = choice.sort === sort && choice.reverse === reverse;
            return (
              <button
                key={`${choice.sort}-${choice.reverse}`}
                type="button"
                aria-pressed={current}
                className={buttonClass("ghost", "h-8 justify-start px-2")}
                onClick={() => void setSort(choice.sort, choice.reverse)}
              >
                <Check className={cn("size-4 text-primary", !current && "invisible")} aria-hidden />
                {sortLabel(texts, choice)}
              </button>
            );
          })}
        </PopoverContent>
      </Popover>
    </div>
  );
}

// `CategorySelector`: a parent category and, under it, a sub category. "-----" is no choice;
// a new parent always clears the sub category.
import { useI18nStore } from "../../i18n/store";
import { cn } from "../ui/cn";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "../ui/select";
import type { Categories } from "./filter-logic";

export const NO_CHOICE = "-----";

export function CategorySelector({
  categories,
  parentCategory,
  subCategory,
  onSelectCategory,
  className,
}: {
  categories: Categories;
  parentCategory: string | null;
  subCategory: string | null;
  onSelectCategory: (parent: string | null, sub: string | null) => void;
  className?: string;
}) {
  const texts = useI18nStore((state) => state.i18n.filter.popover.category);
  const parents = [...categories.keys()];
  const subs = parentCategory === null ? [] : (categories.get(parentCategory) ?? []);
  return (
    <div className={cn("flex gap-2", className)}>
      <label className="flex w-1/2 min-w-0 flex-col gap-2 text-sm">
        <span>{texts.parent.self}</span>
        <Select
          value={parentCategory ?? NO_CHOICE}
          onValueChange={(value) => onSelectCategory(value === NO_CHOICE ? null : value, null)}
        >
          <SelectTrigger className="w-full" data-testid="category-parent">
            <SelectValue />
          </SelectTrigger>
          <SelectContent>
            <SelectItem value={NO_CHOICE}>{texts.parent.placeholder}</SelectItem>
            {/* A chosen parent the map does not hold yet still shows as the value. */}
            {parentCategory !== null && !categories.has(parentCategory) && (
              <SelectItem value={parentCategory}>{parentCategory}</SelectItem>
            )}
            {parents.map((parent) => (
              <SelectItem key={parent} value={parent}>
                {parent}
              </SelectItem>
            ))}
          </SelectContent>
        </Select>
      </label>
      <label className="flex w-1/2 min-w-0 flex-col gap-2 text-sm">
        <span>{texts.sub.self}</span>
        <Select
          key={parentCategory ?? NO_CHOICE}
          disabled={parentCategory === null}
          value={subCategory ?? NO_CHOICE}
          onValueChange={(value) => onSelectCategory(parentCategory, value === NO_CHOICE ? null : value)}
        >
          <SelectTrigger className="w-full" data-testid="category-sub">
            <SelectValue />
          </SelectTrigger>
          <SelectContent>
            <SelectItem value={NO_CHOICE}>{texts.sub.placeholder}</SelectItem>
            {subs.map((sub) => (
              <SelectItem key={sub} value={sub}>
                {sub}
              </SelectItem>
            ))}
          </SelectContent>
        </Select>
      </label>
    </div>
  );
}

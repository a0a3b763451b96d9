// `FilterPanel`: category, age restriction and tags, bound by its caller to its own values.
import type { AgeRestriction } from "../../bindings";
import { useI18nStore } from "../../i18n/store";
import { AgeRestrictionToggle } from "./AgeRestrictionToggle";
import { CategorySelector } from "./CategorySelector";
import type { Categories } from "./filter-logic";
import { TagSelector } from "./TagSelector";

export type FilterPanelProps = {
  categories: Categories;
  parentCategory: string | null;
  subCategory: string | null;
  onSelectCategory: (parent: string | null, sub: string | null) => void;
  ageRestriction: AgeRestriction;
  setAgeRestriction: (value: AgeRestriction) => void;
  tags: readonly string[];
  selectedTags: readonly string[];
  onToggleTag: (tag: string) => void;
  onClearSelectedTags: () => void;
};

export function FilterPanel(props: FilterPanelProps) {
  const tagLabel = useI18nStore((state) => state.i18n.filter.popover.tag.self);
  return (
    <div className="grid gap-4">
      <CategorySelector
        categories={props.categories}
        parentCategory={props.parentCategory}
        subCategory={props.subCategory}
        onSelectCategory={props.onSelectCategory}
      />
      <AgeRestrictionToggle ageRestriction={props.ageRestriction} setAgeRestriction={props.setAgeRestriction} />
      <div className="flex flex-col gap-2 text-sm">
        <span>{tagLabel}</span>
        <TagSelector
          tags={props.tags}
          selectedTags={props.selectedTags}
          onToggleTag={props.onToggleTag}
          onClearSelectedTags={props.onClearSelectedTags}
        />
      </div>
    </div>
  );
}

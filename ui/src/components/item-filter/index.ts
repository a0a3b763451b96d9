// The search, filter and sort controls of the item views.
export { AgeRestrictionToggle } from "./AgeRestrictionToggle";
export { CategorySelector } from "./CategorySelector";
export { FilterPanel, type FilterPanelProps } from "./FilterPanel";
export { FilterPopover } from "./FilterPopover";
export { categoriesFrom, type Categories } from "./filter-logic";
export { SearchInput, type SearchInputChange, type SearchInputProps } from "./SearchInput";
export { SortSelector } from "./SortSelector";
export { TagSelector } from "./TagSelector";
export type { FilterDestination, SortDestination } from "./destination";

// The item views the list screens draw with: the shared grid, picture and row card, the search
// box and the filter controls. Kept behind this one module so the list screens take the shared
// item views from here alone.
export { ItemGrid, ItemGridLoading, ItemRowCard, prefetchThumbnailsFolder, ThumbnailImage } from "../item-grid";
export { categoriesFrom, FilterPanel, FilterPopover, SearchInput, SortSelector } from "../item-filter";

// The item views' shared pieces: the grid, the cards, the picture and the virtualised list.
export { AssetCardProgress } from "./AssetCardProgress";
export { ItemCard } from "./ItemCard";
export { ItemGrid, type ItemGridProps } from "./ItemGrid";
export { ItemGridLoading } from "./ItemGridLoading";
export { ItemRowCard } from "./ItemRowCard";
export { ThumbnailImage } from "./ThumbnailImage";
export { prefetchThumbnailsFolder } from "./thumbnail-source";
export { useThrottle } from "./use-throttle";
export { VirtualList, type VirtualListProps } from "./VirtualList";
export { VirtualScrollbar } from "./VirtualScrollbar";

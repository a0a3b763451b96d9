// The library id of a marketplace item, as the native side builds it ("b" + the marketplace id).
export function marketplaceItemId(zindoItemId: number | bigint): string {
  return `b${zindoItemId}`;
}

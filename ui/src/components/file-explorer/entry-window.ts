// Which rows of a windowed list are mounted for a scroll position.

export const OVERSCAN_ROWS = 3;

/** Rows [first, last) to mount: those overlapping the view plus `OVERSCAN_ROWS` on each side. */
export function visibleRows(count: number, columns: number, pitch: number, scrollTop: number, viewHeight: number) {
  const rowCount = Math.ceil(count / Math.max(1, columns));
  if (rowCount === 0 || pitch <= 0) return { first: 0, last: 0, rowCount };
  // A position past the end (the rows shrank under it) reads as the end.
  const top = Math.min(Math.max(0, scrollTop), Math.max(0, rowCount * pitch - viewHeight));
  const first = Math.max(0, Math.floor(top / pitch) - OVERSCAN_ROWS);
  const last = Math.min(rowCount, Math.ceil((top + viewHeight) / pitch) + OVERSCAN_ROWS);
  return { first, last, rowCount };
}

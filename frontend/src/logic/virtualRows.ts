// Which rows of a long list are drawn: those in the scrolled window plus a few on each side. A
// page without layout (no height known) draws the first rows, as many as a tall window shows.
export const OVERSCAN_ROWS = 4
export const ROWS_WITHOUT_LAYOUT = 50

export interface RowWindow {
  /** Number of rows in the list. */
  count: number
  /** Distance from one row's top to the next one's, gap included, in pixels. */
  pitch: number
  scrollTop: number
  viewportHeight: number
  /** Where the list starts inside the scrolled content. */
  listTop: number
}

/** The half-open range [start, end) of rows to draw. */
export function visibleRows({ count, pitch, scrollTop, viewportHeight, listTop }: RowWindow): { start: number; end: number } {
  if (count <= 0) return { start: 0, end: 0 }
  if (viewportHeight <= 0 || pitch <= 0) return { start: 0, end: Math.min(count, ROWS_WITHOUT_LAYOUT) }
  const first = Math.floor((scrollTop - listTop) / pitch) - OVERSCAN_ROWS
  const last = Math.ceil((scrollTop + viewportHeight - listTop) / pitch) + OVERSCAN_ROWS
  const start = Math.min(Math.max(first, 0), count)
  return { start, end: Math.min(Math.max(last, start), count) }
}

/** The whole order after the drawn rows [start, start + moved.length) took the order `moved`. */
export function mergeWindowOrder(all: readonly string[], start: number, moved: readonly string[]): string[] {
  return [...all.slice(0, start), ...moved, ...all.slice(start + moved.length)]
}

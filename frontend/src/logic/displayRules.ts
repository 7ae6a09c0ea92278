// Small display rules of the frame and the playlist editor, kept free of the page so that
// tables can test them.

/** The last part of a path split at "/" and "\", or the whole path when that part is empty. */
export function fileNameOf(path: string): string {
  const last = path.split(/[/\\]/).pop() ?? ''
  return last === '' ? path : last
}

/**
 * An elapsed time as 01:02:03.456; hours grow past two digits as needed. A negative time
 * (an end before the start, or a clock set back) shows as zero rather than as garbage.
 */
export function formatClock(elapsedMs: number): string {
  const t = Math.max(0, Math.floor(elapsedMs))
  const hours = Math.floor(t / 3_600_000)
  const minutes = Math.floor((t % 3_600_000) / 60_000)
  const seconds = Math.floor((t % 60_000) / 1_000)
  const millis = t % 1_000
  const pad = (value: number, width: number) => String(value).padStart(width, '0')
  return `${pad(hours, 2)}:${pad(minutes, 2)}:${pad(seconds, 2)}.${pad(millis, 3)}`
}

/** Whether a text parses as an absolute URL (any scheme). */
export function isAbsoluteUrl(text: string): boolean {
  try {
    new URL(text)
    return true
  } catch {
    return false
  }
}

/** The side of the square a picture from a file is squeezed into: never above 200 or its shorter side. */
export function thumbnailSide(width: number, height: number): number {
  return Math.min(width, height, 200)
}

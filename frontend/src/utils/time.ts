// Times as the page writes them (ISO 8601 UTC, three fraction digits, "Z") and as it reads them.
// Reading uses a parser of our own so that every engine agrees: the back end writes up to nine
// fraction digits and an offset ("2026-03-01T20:15:33.418529300+00:00"), which engines' own
// Date parsing does not all accept.

/** The current time as ISO text, e.g. 2026-03-01T20:15:30.123Z. */
export function isoNow(): string {
  return new Date(Date.now()).toISOString()
}

/** Milliseconds since the epoch as ISO text. */
export function isoFromMs(ms: number): string {
  return new Date(ms).toISOString()
}

const ISO_PATTERN = /^(\d{4})-(\d{2})-(\d{2})[Tt ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?(?:([Zz])|([+-])(\d{2}):?(\d{2}))?$/

/**
 * Milliseconds since the epoch of an ISO 8601 date-time text, or NaN when the text is not one.
 * Fractions beyond milliseconds are cut off; a text without an offset is read as UTC; a leap
 * second reads as the first second of the next minute.
 */
export function parseIsoMs(text: string): number {
  const m = ISO_PATTERN.exec(text.trim())
  if (m === null) return Number.NaN
  const [year, month, day, hour, minute] = m.slice(1, 6).map(Number) as [number, number, number, number, number]
  const second = m[6] === undefined ? 0 : Number(m[6])
  const millis = m[7] === undefined ? 0 : Number(m[7].slice(0, 3).padEnd(3, '0'))
  if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 60) return Number.NaN
  // setUTCFullYear, not Date.UTC: Date.UTC reads the years 0 to 99 as 1900 to 1999.
  const date = new Date(0)
  date.setUTCFullYear(year, month - 1, day)
  if (date.getUTCDate() !== day) return Number.NaN
  date.setUTCHours(hour, minute, second, millis)
  return date.getTime() - offsetMs(m[9], m[10], m[11])
}

function offsetMs(sign: string | undefined, hours: string | undefined, minutes: string | undefined): number {
  if (sign === undefined) return 0
  const h = Number(hours)
  const mi = Number(minutes)
  if (h > 23 || mi > 59) return Number.NaN
  const ms = (h * 60 + mi) * 60_000
  return sign === '+' ? ms : -ms
}

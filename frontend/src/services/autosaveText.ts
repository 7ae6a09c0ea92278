// The autosave's arguments as JSON text, built so that the pictures of a long set do not hold the
// page's thread. A set with artwork is mostly pictures, long texts that rarely change: written
// through JSON.stringify at every autosave they held the window for seconds, and keys typed
// meanwhile were lost. Here the small fields are written at once, from the plain records; each
// long text is looked at once per track and remembered by the track it belongs to, and long texts
// met for the first time (after a load) are looked at a few megabytes at a time, giving the
// thread back in between.
//
//   const parts = autosaveParts(playlist, path)   // at once: the session as it is now
//   const texts = await writeParts(parts)          // later slices: the same session, as JSON text
//                                                  // in pieces, handed to the bridge unjoined
import { toRaw } from 'vue'
import type { Playlist } from '@/types/records'

/** Texts at least this long are remembered per track (pictures); shorter ones are written each time. */
export const LONG_TEXT = 1024
/** How much newly met long text is written before the thread is given back. */
export const SLICE_CHARS = 2 * 1024 * 1024

interface Remembered {
  text: string
  /** The text's JSON form; null where it is the text in quotes (nothing in it needs escaping). */
  json: string | null
}

// Keyed by the track's plain record, then by field: a track that goes away takes its entry with
// it, and a track whose picture changed holds a different text, which is looked at anew.
const remembered = new WeakMap<object, Map<string, Remembered>>()

interface LongText {
  owner: object
  key: string
  text: string
}

/** Pieces of the JSON text: ready text, or a long text still to be written. */
export type Part = string | LongText

// Only quotes, backslashes, control characters and lone surrogates need escaping; a text without
// any (base64, a web address) is its JSON form in quotes, with no copy made of it here.
const NEEDS_ESCAPE = /["\\\u0000-\u001f\ud800-\udfff]/

function jsonOf(text: string): string | null {
  return NEEDS_ESCAPE.test(text) ? JSON.stringify(text) : null
}

function rememberedJson(owner: object, key: string, text: string): string | undefined {
  const entry = remembered.get(owner)?.get(key)
  if (entry === undefined || entry.text !== text) return undefined
  return entry.json ?? `"${text}"`
}

// One record's fields in their own order, as JSON.stringify writes them, its long texts apart.
// A record without long texts (most tracks) is written by JSON.stringify itself, as one text: an
// autosave follows every play of a live set, and pieces built field by field were thousands of
// small objects a time for the page's collector, for the same characters.
function recordParts(record: Record<string, unknown>, parts: Part[]): void {
  if (!hasLongText(record)) {
    parts.push(JSON.stringify(record))
    return
  }
  let text = '{'
  let first = true
  for (const key of Object.keys(record)) {
    const value = record[key]
    if (value === undefined || typeof value === 'function' || typeof value === 'symbol') continue
    text += `${first ? '' : ','}${JSON.stringify(key)}:`
    first = false
    if (!isLongText(value)) {
      text += JSON.stringify(value)
      continue
    }
    parts.push(text, rememberedJson(record, key, value) ?? { owner: record, key, text: value })
    text = ''
  }
  parts.push(`${text}}`)
}

function isLongText(value: unknown): value is string {
  return typeof value === 'string' && value.length >= LONG_TEXT
}

function hasLongText(record: Record<string, unknown>): boolean {
  for (const key in record) if (Object.hasOwn(record, key) && isLongText(record[key])) return true
  return false
}

/**
 * The arguments of `save_autosave` for the session as it is at this call, in pieces; only the
 * long texts not met before are left to write. Texts never change, so writing those later
 * still writes this moment's session.
 */
export function autosaveParts(playlist: Playlist, originalPath: string | null): Part[] {
  const { tracks, ...rest } = toRaw(playlist)
  const head = JSON.stringify(rest)
  const parts: Part[] = [`{"originalPath":${JSON.stringify(originalPath)},"playlist":${head.slice(0, -1)}`]
  parts.push(head === '{}' ? '"tracks":[' : ',"tracks":[')
  toRaw(tracks).forEach((track, index) => {
    if (index > 0) parts.push(',')
    recordParts(toRaw(track) as unknown as Record<string, unknown>, parts)
  })
  parts.push(']}}')
  return parts
}

const nextTask = (): Promise<void> => new Promise((resolve) => setTimeout(resolve, 0))

/**
 * The parts as JSON text, in pieces to be joined (by the bridge, a few hundred kilobytes to a
 * message): a set of tens of megabytes is never joined into one text on the page's thread.
 * Newly met long texts are looked at in slices between tasks.
 */
export async function writeParts(parts: readonly Part[], pause: () => Promise<void> = nextTask): Promise<string[]> {
  const out: string[] = []
  let sliced = 0
  for (const part of parts) {
    if (typeof part === 'string') {
      out.push(part)
      continue
    }
    if (sliced >= SLICE_CHARS) {
      await pause()
      sliced = 0
    }
    const json = jsonOf(part.text)
    let fields = remembered.get(part.owner)
    if (fields === undefined) remembered.set(part.owner, (fields = new Map()))
    fields.set(part.key, { text: part.text, json })
    sliced += part.text.length
    out.push(json ?? `"${part.text}"`)
  }
  return out
}

// The rules of the configuration model, as pure functions over plain records.
import { DEFAULT_CONFIG } from '@/constants'
import type { Config, Deck, FontInfo, OverlayConfig } from '@/types/records'

export const MAX_RECENT_PLAYLISTS = 10

/** The recent list after opening or saving `path`: most recent first, no duplicates, at most ten. */
export function withRecentPlaylist(recent: readonly string[], path: string): string[] {
  const list = [...recent]
  const at = list.indexOf(path)
  if (at !== -1) list.splice(at, 1)
  list.unshift(path)
  if (list.length > MAX_RECENT_PLAYLISTS) list.pop()
  return list
}

/** The decks by `order`, smallest first; decks of equal order keep their list order. */
export function sortDecks(decks: readonly Deck[]): Deck[] {
  return [...decks].sort((a, b) => a.order - b.order)
}

/** Gives the decks the orders 1, 2, 3 ... of their list positions. */
export function renumberDecks(decks: Deck[]): void {
  decks.forEach((deck, index) => {
    deck.order = index + 1
  })
}

/** Gives the deck named k-th (from 0) the order k + 1; unknown ids are skipped, unnamed decks kept. */
export function applyDeckOrder(decks: Deck[], ids: readonly string[]): void {
  ids.forEach((id, index) => {
    const deck = decks.find((candidate) => candidate.id === id)
    if (deck !== undefined) deck.order = index + 1
  })
}

/** The fonts by display name in the locale's collation. */
export function sortFonts(fonts: readonly FontInfo[]): FontInfo[] {
  return [...fonts].sort((a, b) => a.name.localeCompare(b.name))
}

/**
 * The font list after an import. Importing a file name that is already there replaces that
 * font's file, so its entry is replaced too rather than listed twice.
 */
export function withImportedFont(fonts: readonly FontInfo[], font: FontInfo): FontInfo[] {
  return sortFonts([...fonts.filter((entry) => entry.filename !== font.filename), font])
}

/** The style settings that named a deleted font fall back to the plain family. */
export function withoutDeletedFont(overlay: OverlayConfig, filename: string): Partial<OverlayConfig> {
  const name = `custom:${filename}`
  const changes: Partial<OverlayConfig> = {}
  if (overlay.titleFontFamily === name) changes.titleFontFamily = 'sans-serif'
  if (overlay.artistFontFamily === name) changes.artistFontFamily = 'sans-serif'
  return changes
}

type Loose = Record<string, unknown>

// "Empty" covers every falsy value a stored file can carry: null, "", false and 0.
function isEmpty(value: unknown): boolean {
  return !value
}

function fillWhenEmpty(record: Loose, key: string, value: unknown): void {
  if (isEmpty(record[key])) record[key] = value
}

function fillWhenMissing(record: Loose, key: string, value: unknown): void {
  if (record[key] === undefined) record[key] = value
}

// The settings added since the first versions, filled with their defaults: these when absent,
// the others when empty as well.
const FILLED_WHEN_MISSING: readonly (keyof OverlayConfig)[] = [
  'titleItalic',
  'artistItalic',
  'paddingTop',
  'paddingBottom',
  'paddingLeft',
  'paddingRight',
  'borderTopLeftRadius',
  'borderTopRightRadius',
  'borderBottomLeftRadius',
  'borderBottomRightRadius',
  'deckBadgeIconColor',
  'deckBadgeTextColor',
]

const FILLED_WHEN_EMPTY: readonly (keyof OverlayConfig)[] = [
  'artistColor',
  'elementsPosition',
  'textAlign',
  'titleStrokeColor',
  'artistStrokeColor',
  'stackDirection',
]

function completeOverlay(overlay: Loose): void {
  const defaults = DEFAULT_CONFIG.overlay
  const family = isEmpty(overlay.fontFamily) ? defaults.fontFamily : overlay.fontFamily
  const size = isEmpty(overlay.fontSize) ? defaults.fontSize : (overlay.fontSize as number)
  fillWhenEmpty(overlay, 'titleFontFamily', family)
  fillWhenEmpty(overlay, 'artistFontFamily', family)
  fillWhenMissing(overlay, 'titleFontSize', size)
  fillWhenEmpty(overlay, 'titleColor', isEmpty(overlay.textColor) ? defaults.textColor : overlay.textColor)
  fillWhenMissing(overlay, 'artistFontSize', Math.round(size * 0.85))
  if (overlay.backgroundOpacity === undefined) {
    const transparent = overlay.backgroundColor === 'transparent'
    overlay.backgroundOpacity = transparent ? 0 : defaults.backgroundOpacity
    if (transparent) overlay.backgroundColor = defaults.backgroundColor
  }
  for (const key of FILLED_WHEN_EMPTY) fillWhenEmpty(overlay, key, defaults[key])
  for (const key of FILLED_WHEN_MISSING) fillWhenMissing(overlay, key, defaults[key])
}

/**
 * A configuration as the model keeps it, from one written by any earlier version: settings added
 * since then get their defaults, and empty title and artist styles follow the main text style.
 * Everything else is taken as it comes. The given record is not changed.
 */
export function completeConfig(stored: Config): Config {
  const source = stored as unknown as Loose
  // A file without any style settings still gets an overlay record to complete, so that the
  // views never read the settings of nothing.
  const overlay: Loose = { ...((source.overlay as Loose | null | undefined) ?? {}) }
  completeOverlay(overlay)
  const config: Loose = { ...source, overlay }
  fillWhenMissing(config, 'autoSaveInterval', DEFAULT_CONFIG.autoSaveInterval)
  fillWhenEmpty(config, 'theme', DEFAULT_CONFIG.theme)
  return config as unknown as Config
}

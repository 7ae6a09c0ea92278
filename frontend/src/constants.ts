// Values several modules share and the factories of new records. New records have exactly the
// keys the back end's writers expect, so they go to its commands unchanged.
import type {
  Animation,
  Config,
  DeckType,
  ElementsPosition,
  Language,
  Playlist,
  StackDirection,
  TextAlign,
  Theme,
  Track,
} from '@/types/records'
import { isoNow } from '@/utils/time'

export const APP_VERSION = '0.7.0'

export interface LanguageEntry {
  code: Language
  name: string
  flag: string
}

export const LANGUAGES: readonly LanguageEntry[] = [
  { code: 'fr', name: 'Français', flag: '/images/flag-fr.svg' },
  { code: 'en', name: 'English', flag: '/images/flag-gb.svg' },
  { code: 'es', name: 'Español', flag: '/images/flag-es.svg' },
  { code: 'ja', name: '日本語', flag: '/images/flag-jp.svg' },
]

// The closed choices below are the back end's too: tests/fixtures/shared-facts.json lists them for
// both sides' tests, so that a choice added on one side only fails a test.

/** The deck kinds, in the order the deck settings offer them. */
export const DECK_KINDS: readonly DeckType[] = ['vinyl', 'cd', 'controller', 'software']

/** The themes, in the order the setup view offers them. */
export const THEMES: readonly Theme[] = ['system', 'dark', 'light']

export const ANIMATIONS: readonly Animation[] = ['fade', 'slide', 'none']
export const SIDES: readonly (ElementsPosition & TextAlign)[] = ['left', 'right']
export const STACK_DIRECTIONS: readonly StackDirection[] = ['down', 'up']

export const DECK_TYPE_IMAGES: Readonly<Record<DeckType, string>> = {
  vinyl: '/images/vinyl.png',
  cd: '/images/cd.png',
  controller: '/images/controller.png',
  software: '/images/computer.png',
}

/** The overlay server's first port, used until the server reports the one it bound. */
export const DEFAULT_OVERLAY_PORT = 9876

/** The address a streaming scene's browser source opens for the overlay served on this port. */
export function overlayAddress(port: number): string {
  return `http://localhost:${port}/trvl`
}

export const DEFAULT_CONFIG: Readonly<Config> = deepFreeze({
  language: 'fr',
  theme: 'system',
  decks: [
    { id: 'deck-1', name: 'Vinyl 1', type: 'vinyl', order: 1 },
    { id: 'deck-2', name: 'Vinyl 2', type: 'vinyl', order: 2 },
  ],
  overlay: {
    backgroundColor: '#000000',
    backgroundOpacity: 70,
    textColor: '#ffffff',
    fontFamily: 'sans-serif',
    fontSize: 18,
    titleFontFamily: 'sans-serif',
    titleFontSize: 18,
    titleColor: '#ffffff',
    titleStrokeColor: '#000000',
    titleItalic: false,
    artistFontFamily: 'sans-serif',
    artistFontSize: 15,
    artistColor: '#cccccc',
    artistStrokeColor: '#000000',
    artistItalic: false,
    elementsPosition: 'right',
    textAlign: 'left',
    stackDirection: 'down',
    animation: 'fade',
    animationDuration: 500,
    elementSize: 60,
    showDeckBadge: true,
    deckBadgeIconColor: '#ffffff',
    deckBadgeTextColor: '#ffffff',
    showQrCode: true,
    showImage: true,
    paddingTop: 8,
    paddingBottom: 8,
    paddingLeft: 12,
    paddingRight: 12,
    borderTopLeftRadius: 4,
    borderTopRightRadius: 4,
    borderBottomLeftRadius: 4,
    borderBottomRightRadius: 4,
  },
  websocketPort: DEFAULT_OVERLAY_PORT,
  recentPlaylists: [],
  sidebarCollapsed: false,
  autoSaveInterval: 30,
} satisfies Config) as Readonly<Config>

/** A deep, independent copy of the defaults; the constant itself is never handed out to edit. */
export function defaultConfig(): Config {
  return JSON.parse(JSON.stringify(DEFAULT_CONFIG)) as Config
}

/** A random version-4 UUID, 36 lower-case characters, from the cryptographic random source. */
export function newId(): string {
  const bytes = new Uint8Array(16)
  crypto.getRandomValues(bytes)
  bytes[6] = (bytes[6]! & 0x0f) | 0x40
  bytes[8] = (bytes[8]! & 0x3f) | 0x80
  const hex = Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('')
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`
}

export function createEmptyPlaylist(): Playlist {
  const now = isoNow()
  return { id: newId(), name: '', version: APP_VERSION, createdAt: now, updatedAt: now, tracks: [] }
}

export function createTrack(deckId: string, order: number): Track {
  return { id: newId(), title: '', artist: '', deckId, order, isPlaying: false, playHistory: [] }
}

function deepFreeze<T>(value: T): T {
  if (value !== null && typeof value === 'object') {
    for (const inner of Object.values(value)) deepFreeze(inner)
    Object.freeze(value)
  }
  return value
}

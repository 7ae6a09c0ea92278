// Sample records for tests, one copy for the whole front-end. Every call answers fresh objects,
// so a test may change what it gets without touching another test's sample.
import { APP_VERSION, defaultConfig } from '@/constants'
import type { Config, Deck, Playlist, Track } from '@/types/records'

/** A track on deck-1 that has never been played; `overrides` replace members. */
export function sampleTrack(overrides: Partial<Track> = {}): Track {
  return {
    id: 'track-1',
    title: 'Night Drive',
    artist: 'The Low Tide',
    deckId: 'deck-1',
    order: 1,
    isPlaying: false,
    playHistory: [],
    ...overrides,
  }
}

export function sampleDecks(): Deck[] {
  return [
    { id: 'deck-1', name: 'Vinyl 1', type: 'vinyl', order: 1 },
    { id: 'deck-2', name: 'CDJ', type: 'cd', order: 2 },
  ]
}

/**
 * A saved set of three tracks on two decks: the first played once, the second playing now, the
 * third not yet played; the recording started at 20:00 UTC and is still open.
 */
export function samplePlaylist(overrides: Partial<Playlist> = {}): Playlist {
  return {
    id: 'playlist-1',
    name: 'Friday set',
    version: APP_VERSION,
    createdAt: '2026-03-01T19:30:00.000Z',
    updatedAt: '2026-03-01T20:10:00.000Z',
    tracks: [
      sampleTrack({
        playHistory: [{ startedAt: '2026-03-01T20:01:00.000Z', endedAt: '2026-03-01T20:05:30.000Z' }],
      }),
      sampleTrack({
        id: 'track-2',
        title: 'Glass Harbour',
        artist: 'Mira Sol',
        deckId: 'deck-2',
        order: 2,
        isPlaying: true,
        playHistory: [{ startedAt: '2026-03-01T20:05:00.000Z' }],
        trackUrl: 'https://example.com/glass-harbour',
      }),
      sampleTrack({ id: 'track-3', title: 'Low Sun', artist: '', order: 3, imageUrl: 'https://example.com/low-sun.jpg' }),
    ],
    decks: sampleDecks(),
    recordingStartTime: Date.UTC(2026, 2, 1, 20, 0, 0),
    ...overrides,
  }
}

/**
 * A configuration that differs from the defaults in every top-level member a user changes, so a
 * test can tell "kept" from "reset to the default".
 */
export function sampleConfig(overrides: Partial<Config> = {}): Config {
  const config = defaultConfig()
  return {
    ...config,
    language: 'en',
    theme: 'dark',
    decks: sampleDecks(),
    overlay: { ...config.overlay, fontFamily: 'Georgia', titleFontFamily: 'custom:Title-Font.ttf', fontSize: 20 },
    websocketPort: 9900,
    recentPlaylists: ['/music/sets/friday.json', '/music/sets/saturday.json'],
    sidebarCollapsed: true,
    autoSaveInterval: 60,
    ...overrides,
  }
}

// The test bed of the playlist store's tests: a fresh Pinia with the sample decks, fake timers
// from a fixed moment, and the strict fake shell answering the log and the playing broadcast.
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, vi } from 'vitest'
import { useConfigStore } from '@/stores/config'
import { usePlaylistStore } from '@/stores/playlist'
import { installFakeShell, type FakeShell, LOG_COMMANDS } from '@/testing/fakeShell'
import { sampleDecks, samplePlaylist } from '@/testing/fixtures'
import type { PlayingTrack, Track } from '@/types/records'

export const T0 = Date.UTC(2026, 2, 1, 10, 0, 0)
export const iso = (ms: number) => new Date(ms).toISOString()

export async function settle(): Promise<void> {
  for (let i = 0; i < 20; i++) await Promise.resolve()
}

/** Sets up every test of the calling file; `shell()` is the running test's fake shell. */
export function playlistTestBed() {
  let fake: FakeShell

  beforeEach(() => {
    vi.useFakeTimers({ now: T0 })
    fake = installFakeShell()
    fake.answerNull(...LOG_COMMANDS, 'broadcast_playing_update')
    setActivePinia(createPinia())
    useConfigStore().setDecks(sampleDecks())
  })

  afterEach(() => {
    fake.assertNoSurprises()
    fake.uninstall()
    vi.useRealTimers()
  })

  return {
    shell: () => fake,
    /** The playing lists sent to the overlay so far, as id lists. */
    broadcasts(): string[][] {
      return fake.invocations
        .filter((call) => call.name === 'broadcast_playing_update')
        .map((call) => (call.args as { tracks: PlayingTrack[] }).tracks.map((track) => track.id))
    },
    actions(): string[] {
      return fake.invocations
        .filter((call) => call.name === 'log_action')
        .map((call) => {
          const { action, details } = call.args as { action: string; details: string | null }
          return `${action}: ${details}`
        })
    },
    /** The store with `tracks` loaded from a file, and the calls of the load forgotten. */
    async storeWith(tracks: Track[]) {
      const store = usePlaylistStore()
      store.loadPlaylist(samplePlaylist({ tracks, decks: undefined, recordingStartTime: undefined }), '/sets/a.json')
      await settle()
      fake.invocations.length = 0
      return store
    },
  }
}

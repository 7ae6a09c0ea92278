// The DJ's session at the size of a long residency: 2,000 tracks on four decks with 10,000 plays.
// Measures what a user waits for: a deck toggle (the state change and the overlay broadcast call),
// one undo or redo step, and preparing the session for saving (with and without turning it into
// the text the command channel carries). Run on demand from frontend/:
//   npx vitest bench --run --config ../bench/frontend/vitest.config.mjs
// Targets: a play step and an undo step under 5 ms, preparing a save under 50 ms.
import { createPinia, setActivePinia } from 'pinia'
import { bench, describe } from 'vitest'
import { useConfigStore } from '@/stores/config'
import { usePlaylistStore } from '@/stores/playlist'
import { installFakeShell } from '@/testing/fakeShell'
import { samplePlaylist, sampleTrack } from '@/testing/fixtures'
import type { Track } from '@/types/records'

const TRACKS = 2000
const PLAYS_PER_TRACK = 5
const DECKS = ['deck-1', 'deck-2', 'deck-3', 'deck-4']
const START = Date.UTC(2026, 2, 1, 20, 0, 0)

function bigSession(): Track[] {
  return Array.from({ length: TRACKS }, (_, index) =>
    sampleTrack({
      id: `track-${index}`,
      title: `Title ${index}`,
      artist: `Artist ${index}`,
      deckId: DECKS[index % DECKS.length]!,
      order: index + 1,
      imageUrl: `https://example.com/covers/${index}.jpg`,
      trackUrl: `https://example.com/tracks/${index}`,
      playHistory: Array.from({ length: PLAYS_PER_TRACK }, (_, play) => {
        const at = START + (index * PLAYS_PER_TRACK + play) * 1000
        return { startedAt: new Date(at).toISOString(), endedAt: new Date(at + 900).toISOString() }
      }),
    }),
  )
}

const fake = installFakeShell()
for (const name of ['log_action', 'log_info', 'broadcast_playing_update']) fake.answer(name, null)

// The fake shell keeps every call; a long run would otherwise measure its growing lists.
function forget(): void {
  fake.log.length = 0
  fake.invocations.length = 0
}

/** A session of its own for each measurement, so one cannot grow the set another measures. */
function session() {
  setActivePinia(createPinia())
  useConfigStore().setDecks(DECKS.map((id, index) => ({ id, name: `Deck ${index + 1}`, type: 'vinyl' as const, order: index + 1 })))
  const store = usePlaylistStore()
  store.loadPlaylist(samplePlaylist({ tracks: bigSession(), decks: undefined }), '/sets/residency.json')
  forget()
  return store
}

describe('session of 2,000 tracks and 10,000 plays', () => {
  const playing = session()
  let deck = 0
  bench('play step: toggle a deck', () => {
    playing.toggleDeck(DECKS[deck++ % DECKS.length]!)
    forget()
  })

  const editing = session()
  editing.updateTrack('track-0', { title: 'Edited' })
  bench('undo step (alternating undo and redo)', () => {
    if (editing.canUndo) editing.undo()
    else editing.redo()
    forget()
  })

  const saving = session()
  bench('prepare for saving', () => {
    saving.beginSave()
    saving.getPlaylistForSave()
  })

  bench('prepare for saving and serialize for the command channel', () => {
    saving.beginSave()
    JSON.stringify({ playlist: saving.getPlaylistForSave(), path: '/sets/residency.json' })
  })
})

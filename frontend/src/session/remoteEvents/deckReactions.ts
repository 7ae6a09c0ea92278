// What the remote commands about decks and plays do to the session.
import { command } from '@/services/commands'
import { usePlaylistStore } from '@/stores/playlist'
import { buildDeckCandidates } from './decks'
import { textField, type Reactions } from './payload'

// A payload without its key is ignored.
export function deckReactions(): Reactions {
  const session = () => usePlaylistStore()
  return {
    'ws:toggle-deck': (payload) => {
      const deckId = textField(payload, 'deck_id')
      console.log('[WS Event] Toggle deck:', deckId)
      if (deckId !== null) session().toggleDeck(deckId)
    },
    'ws:get-deck-candidates': async (payload) => {
      const deckId = textField(payload, 'deck_id')
      console.log('[WS Event] Get deck candidates:', deckId)
      if (deckId === null) return
      await command('broadcast_deck_candidates', { candidates: buildDeckCandidates(deckId) }).catch((error: unknown) =>
        console.error('Failed to broadcast deck candidates:', error),
      )
    },
    'ws:play-track': (payload) => {
      const trackId = textField(payload, 'track_id')
      console.log('[WS Event] Play track:', trackId)
      if (trackId !== null) session().startPlaying(trackId)
    },
    'ws:stop-deck': (payload) => {
      const deckId = textField(payload, 'deck_id')
      console.log('[WS Event] Stop deck:', deckId)
      const playing =
        deckId === null
          ? undefined
          : session()
              .getTracksByDeck(deckId)
              .find((track) => track.isPlaying)
      if (playing !== undefined) session().stopPlaying(playing.id)
    },
  }
}

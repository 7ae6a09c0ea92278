// What overlay clients are told about the decks: each deck with its picture, and a deck's
// candidate tracks.
import { DECK_TYPE_IMAGES } from '@/constants'
import { usePlaylistStore } from '@/stores/playlist'
import { deckCandidates } from '@/stores/sessionRules'
import type { Deck, DeckCandidates, DeckInfo } from '@/types/records'
import { fetchAsDataUrl } from './pictures'

export function buildDeckInfos(decks: readonly Deck[]): Promise<DeckInfo[]> {
  return Promise.all(
    decks.map(async (deck) => {
      const picture = DECK_TYPE_IMAGES[deck.type]
      return { id: deck.id, name: deck.name, type: deck.type, image: picture === undefined ? null : await fetchAsDataUrl(picture) }
    }),
  )
}

export function buildDeckCandidates(deckId: string): DeckCandidates {
  return deckCandidates(deckId, usePlaylistStore().getTracksByDeck(deckId))
}

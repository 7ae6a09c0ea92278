// The rules of the DJ's session that need no store: numbering, which track a deck toggle acts
// on, what the overlay is sent about playing tracks and deck candidates. Each takes plain
// records and answers plain values, so the store and the remote bridge share one copy.
import type { Deck, DeckCandidates, PlayingTrack, Track, TrackCandidate } from '@/types/records'

/** The tracks by `order`, ascending; equal numbers keep their list position. */
export function sortByOrder(tracks: readonly Track[]): Track[] {
  // Each number is read once, not at every comparison: on a reactive list of thousands of tracks
  // every read is a tracked one.
  return tracks
    .map((track, index) => ({ track, order: track.order, index }))
    .sort((a, b) => a.order - b.order || a.index - b.index)
    .map((entry) => entry.track)
}

/** Numbers the tracks 1..n in their current order sequence, closing any gaps. */
export function renumberTracks(tracks: readonly Track[]): void {
  sortByOrder(tracks).forEach((track, index) => {
    track.order = index + 1
  })
}

/**
 * The tracks whose number a reorder to `ids` changes, with their new number. A drag moves one
 * or two tracks of a long list: the others need no write.
 */
export function reorderChanges(tracks: readonly Track[], ids: readonly string[]): [Track, number][] {
  const byId = new Map(tracks.map((track) => [track.id, track]))
  const changes: [Track, number][] = []
  ids.forEach((id, index) => {
    const track = byId.get(id)
    if (track !== undefined && track.order !== index + 1) changes.push([track, index + 1])
  })
  return changes
}

/** The deck's tracks by order. */
export function deckTracks(tracks: readonly Track[], deckId: string): Track[] {
  return sortByOrder(tracks.filter((track) => track.deckId === deckId))
}

export type ToggleStep = { action: 'stop'; track: Track } | { action: 'start'; track: Track } | null

/**
 * What a toggle of a deck does, given the deck's tracks by order: stop the first that plays,
 * else start the first never played, else start the first again.
 */
export function toggleStep(tracksOfDeck: readonly Track[]): ToggleStep {
  const playing = tracksOfDeck.find((track) => track.isPlaying)
  if (playing !== undefined) return { action: 'stop', track: playing }
  const first = tracksOfDeck.find((track) => track.playHistory.length === 0) ?? tracksOfDeck[0]
  return first === undefined ? null : { action: 'start', track: first }
}

/** The picture the overlay shows for a track: the embedded picture first, then the address. */
export function trackImage(track: Track): string | null {
  if (track.imageBase64) return track.imageBase64
  if (track.imageUrl) return track.imageUrl
  return null
}

/** A track's title for log lines. */
export function titleOf(track: Track): string {
  return track.title === '' ? 'Untitled' : track.title
}

/** The tracks that play, in list position, as the overlay's playing list. */
export function playingTrackList(tracks: readonly Track[], decks: readonly Deck[]): PlayingTrack[] {
  const deckNames = new Map(decks.map((deck) => [deck.id, deck.name]))
  return tracks
    .filter((track) => track.isPlaying)
    .map((track) => ({
      id: track.id,
      title: track.title,
      artist: track.artist,
      image: trackImage(track),
      deckName: deckNames.get(track.deckId) || track.deckId,
      qrCodeUrl: track.trackUrl ? track.trackUrl : null,
    }))
}

const PLAYING_FIELDS = ['id', 'title', 'artist', 'image', 'deckName', 'qrCodeUrl'] as const satisfies readonly (keyof PlayingTrack)[]

/** Whether two playing lists show the same on the overlay: the same tracks, in order, field for field. */
export function samePlayingList(a: readonly PlayingTrack[], b: readonly PlayingTrack[]): boolean {
  return a.length === b.length && a.every((track, at) => PLAYING_FIELDS.every((field) => track[field] === b[at]![field]))
}

/** The identities of the playing tracks in list position, to tell whether the set changed. */
export function playingKey(tracks: readonly Track[]): string {
  let key = ''
  for (const track of tracks) if (track.isPlaying) key += track.id + '\n'
  return key
}

function candidate(track: Track | undefined): TrackCandidate | null {
  if (track === undefined) return null
  return { id: track.id, title: track.title, artist: track.artist, image: trackImage(track) }
}

function lastEnd(track: Track): string {
  return track.playHistory[track.playHistory.length - 1]?.endedAt ?? ''
}

/** The candidates of one deck, given its tracks by order. */
export function deckCandidates(deckId: string, tracksOfDeck: readonly Track[]): DeckCandidates {
  const currentlyPlaying = tracksOfDeck.find((track) => track.isPlaying)
  let lastPlayed: Track | undefined
  for (const track of tracksOfDeck) {
    if (track.isPlaying || track.playHistory.length === 0) continue
    // An open last play compares as the empty text, so it never beats an ended one.
    if (lastPlayed === undefined || lastEnd(track) > lastEnd(lastPlayed)) lastPlayed = track
  }
  const nextUnplayed = tracksOfDeck.find((track) => !track.isPlaying && track.playHistory.length === 0)
  return {
    deckId,
    lastPlayed: candidate(lastPlayed),
    nextUnplayed: candidate(nextUnplayed),
    currentlyPlaying: candidate(currentlyPlaying),
  }
}

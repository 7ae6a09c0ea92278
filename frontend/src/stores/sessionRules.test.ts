import { describe, expect, it } from 'vitest'
import { sampleDecks, sampleTrack } from '@/testing/fixtures'
import type { Track } from '@/types/records'
import { deckCandidates, deckTracks, playingTrackList, renumberTracks, reorderChanges, sortByOrder, toggleStep } from './sessionRules'

function tracks(...specs: [id: string, order: number][]): Track[] {
  return specs.map(([id, order]) => sampleTrack({ id, order }))
}

const ids = (list: readonly Track[]) => list.map((track) => track.id)

/** A reorder as the session applies it: only the tracks whose number changes are written. */
function applyReorder(list: Track[], order: string[]): void {
  for (const [track, number] of reorderChanges(list, order)) track.order = number
}
const played = [{ startedAt: '2026-03-01T20:00:00.000Z', endedAt: '2026-03-01T20:01:00.000Z' }]

describe('numbering', () => {
  it('sorts by order and keeps list position for equal numbers', () => {
    expect(ids(sortByOrder(tracks(['a', 2], ['b', 1], ['c', 2], ['d', 1])))).toEqual(['b', 'd', 'a', 'c'])
  })

  it('keeps the shown order after a drag and a removal, numbered 1..n without gaps', () => {
    const list = tracks(['a', 1], ['b', 2], ['c', 3], ['d', 4])
    applyReorder(list, ['c', 'a', 'b', 'd'])
    list.splice(1, 1) // remove b, which was shown third
    renumberTracks(list)
    expect(ids(sortByOrder(list))).toEqual(['c', 'a', 'd'])
    expect(sortByOrder(list).map((track) => track.order)).toEqual([1, 2, 3])
    expect(ids(list)).toEqual(['a', 'c', 'd']) // list position itself never moves
  })

  it('leaves unlisted tracks and unknown ids alone in a reorder', () => {
    const list = tracks(['a', 1], ['b', 2], ['c', 3])
    applyReorder(list, ['c', 'ghost'])
    expect(list.map((track) => track.order)).toEqual([1, 2, 1])
  })

  it.each([
    [
      'a swap of neighbours',
      ['b', 'a', 'c', 'd'],
      [
        ['b', 1],
        ['a', 2],
      ],
    ],
    ['the same order', ['a', 'b', 'c', 'd'], []],
    [
      'a move to the end',
      ['b', 'c', 'd', 'a'],
      [
        ['b', 1],
        ['c', 2],
        ['d', 3],
        ['a', 4],
      ],
    ],
    ['a short list with an unknown id', ['ghost', 'c'], [['c', 2]]],
  ])('names only the tracks %s renumbers', (_label, order, changed) => {
    const list = tracks(['a', 1], ['b', 2], ['c', 3], ['d', 4])
    expect(reorderChanges(list, order).map(([track, number]) => [track.id, number])).toEqual(changed)
    expect(list.map((track) => track.order)).toEqual([1, 2, 3, 4])
  })
})

describe('toggleStep', () => {
  it.each([
    ['an empty deck does nothing', [], null],
    [
      'stops the first playing track by order',
      [
        ['a', false, 0],
        ['b', true, 1],
        ['c', true, 0],
      ],
      ['stop', 'b'],
    ],
    [
      'starts the first never-played track',
      [
        ['a', false, 1],
        ['b', false, 0],
      ],
      ['start', 'b'],
    ],
    [
      'starts the first track again when all were played',
      [
        ['a', false, 1],
        ['b', false, 2],
      ],
      ['start', 'a'],
    ],
  ] as [string, [string, boolean, number][], [string, string] | null][])('%s', (_name, specs, expected) => {
    const list = specs.map(([id, isPlaying, plays]) =>
      sampleTrack({ id, isPlaying, playHistory: Array.from({ length: plays }, () => ({ ...played[0]! })) }),
    )
    const step = toggleStep(list)
    expect(step === null ? null : [step.action, step.track.id]).toEqual(expected)
  })
})

describe('playingTrackList', () => {
  it('sends playing tracks in list position with pictures, deck names and links chosen by the rules', () => {
    const list = [
      sampleTrack({ id: 'a', order: 3, isPlaying: true, imageUrl: 'u', imageBase64: 'data:b', trackUrl: 'https://x' }),
      sampleTrack({ id: 'b', order: 1, isPlaying: false }),
      sampleTrack({ id: 'c', order: 2, isPlaying: true, imageUrl: 'u', imageBase64: '', trackUrl: '', deckId: 'deck-2' }),
      sampleTrack({ id: 'd', order: 4, isPlaying: true, title: '', artist: '', deckId: 'gone' }),
    ]
    const decks = [...sampleDecks(), { id: 'gone-named', name: '', type: 'cd' as const, order: 3 }]
    expect(playingTrackList(list, decks)).toEqual([
      { id: 'a', title: 'Night Drive', artist: 'The Low Tide', image: 'data:b', deckName: 'Vinyl 1', qrCodeUrl: 'https://x' },
      { id: 'c', title: 'Night Drive', artist: 'The Low Tide', image: 'u', deckName: 'CDJ', qrCodeUrl: null },
      { id: 'd', title: '', artist: '', image: null, deckName: 'gone', qrCodeUrl: null },
    ])
  })

  it('falls back to the deck id when the configured deck has an empty name', () => {
    const list = [sampleTrack({ isPlaying: true })]
    expect(playingTrackList(list, [{ id: 'deck-1', name: '', type: 'vinyl', order: 1 }])[0]!.deckName).toBe('deck-1')
  })
})

describe('deckCandidates', () => {
  const at = (minute: number) => `2026-03-01T20:${String(minute).padStart(2, '0')}:00.000Z`

  it('picks the playing, last ended and next unplayed tracks of the deck by order', () => {
    const list = [
      sampleTrack({ id: 'late', order: 2, playHistory: [{ startedAt: at(1), endedAt: at(9) }] }),
      sampleTrack({ id: 'open', order: 1, playHistory: [{ startedAt: at(1) }] }),
      sampleTrack({ id: 'early', order: 3, playHistory: [{ startedAt: at(1), endedAt: at(5) }] }),
      sampleTrack({ id: 'fresh', order: 5, imageUrl: 'pic' }),
      sampleTrack({ id: 'now', order: 4, isPlaying: true, playHistory: [{ startedAt: at(10) }] }),
      sampleTrack({ id: 'other', order: 0, deckId: 'deck-2' }),
    ]
    const result = deckCandidates('deck-1', deckTracks(list, 'deck-1'))
    expect(result).toEqual({
      deckId: 'deck-1',
      lastPlayed: { id: 'late', title: 'Night Drive', artist: 'The Low Tide', image: null },
      nextUnplayed: { id: 'fresh', title: 'Night Drive', artist: 'The Low Tide', image: 'pic' },
      currentlyPlaying: { id: 'now', title: 'Night Drive', artist: 'The Low Tide', image: null },
    })
    expect(Object.keys(result)).toEqual(['deckId', 'lastPlayed', 'nextUnplayed', 'currentlyPlaying'])
  })

  it('answers the id with three nulls for an unknown deck, and takes an open play only when nothing ended', () => {
    expect(deckCandidates('nope', [])).toEqual({ deckId: 'nope', lastPlayed: null, nextUnplayed: null, currentlyPlaying: null })
    const open = [sampleTrack({ id: 'x', playHistory: [{ startedAt: at(1) }] })]
    expect(deckCandidates('deck-1', open).lastPlayed?.id).toBe('x')
  })
})

import { describe, expect, it, vi } from 'vitest'
import { useConfigStore } from '@/stores/config'
import { sampleTrack } from '@/testing/fixtures'
import { playlistTestBed, T0, iso, settle } from '@/testing/playlistSession'
import type { PlayingTrack } from '@/types/records'

const { shell, broadcasts, actions, storeWith } = playlistTestBed()

describe('plays', () => {
  it('starts and stops a track with its play record, log lines and one broadcast each', async () => {
    const store = await storeWith([sampleTrack({ id: 'a', title: '' }), sampleTrack({ id: 'b', order: 2, deckId: 'deck-2' })])
    for (const step of [
      () => store.startPlaying('a'),
      () => vi.advanceTimersByTime(1000),
      () => store.startPlaying('a'),
      () => store.startPlaying('b'),
      () => store.stopPlaying('a'),
      () => store.stopPlaying('a'),
      () => store.startPlaying('ghost'),
    ]) {
      step()
      await settle()
    }
    expect(store.playlist.tracks[0]!.playHistory).toEqual([{ startedAt: iso(T0), endedAt: iso(T0 + 1000) }])
    expect(store.playingTracks.map((track) => track.id)).toEqual(['b'])
    expect(broadcasts()).toEqual([['a'], ['a', 'b'], ['b']])
    expect(actions()).toEqual([
      'Start playing: Untitled on deck deck-1',
      'Start playing: Night Drive on deck deck-2',
      'Stop playing: Untitled on deck deck-1',
    ])
    expect(store.isDirty).toBe(true)
  })

  it('sends the deck name of the configuration at the moment of sending', async () => {
    const store = await storeWith([sampleTrack({ id: 'a', deckId: 'deck-2' })])
    useConfigStore().setDecks([{ id: 'deck-2', name: 'Turntable B', type: 'vinyl', order: 1 }])
    store.startPlaying('a')
    const sent = shell().invocations.find((call) => call.name === 'broadcast_playing_update')!.args as { tracks: PlayingTrack[] }
    expect(sent.tracks[0]!.deckName).toBe('Turntable B')
  })

  it.each([
    [
      'two playing on one deck: stops only the first by order',
      [
        ['a', 2, true, 1],
        ['b', 1, true, 1],
      ],
      'b',
      ['a'],
      1,
    ],
    [
      'starts the never-played track after a played one',
      [
        ['a', 1, false, 1],
        ['b', 2, false, 0],
      ],
      'b',
      ['b'],
      1,
    ],
    [
      'starts the first again when all were played',
      [
        ['a', 1, false, 1],
        ['b', 2, false, 1],
      ],
      'a',
      ['a'],
      2,
    ],
  ] as [string, [string, number, boolean, number][], string, string[], number][])(
    'toggleDeck %s',
    async (_name, specs, acted, playing, plays) => {
      const store = await storeWith(
        specs.map(([id, order, isPlaying, count]) =>
          sampleTrack({ id, order, isPlaying, playHistory: Array.from({ length: count }, () => ({ startedAt: iso(T0 - 5000) })) }),
        ),
      )
      store.toggleDeck('deck-1')
      store.toggleDeck('no-such-deck')
      expect(store.playingTracks.map((track) => track.id)).toEqual(playing)
      expect(store.playlist.tracks.find((track) => track.id === acted)!.playHistory).toHaveLength(plays)
      expect(broadcasts()).toEqual([playing])
    },
  )
})

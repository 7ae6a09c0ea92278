import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { APP_VERSION } from '@/constants'
import { useConfigStore } from '@/stores/config'
import { installFakeShell, type FakeShell } from '@/testing/fakeShell'
import { samplePlaylist, sampleTrack, sampleDecks } from '@/testing/fixtures'
import type { PlayingTrack, Track } from '@/types/records'
import { usePlaylistStore } from '@/stores/playlist'

const T0 = Date.UTC(2026, 2, 1, 10, 0, 0)
const iso = (ms: number) => new Date(ms).toISOString()

let fake: FakeShell

async function settle(): Promise<void> {
  for (let i = 0; i < 20; i++) await Promise.resolve()
}

/** The playing lists sent to the overlay so far, as id lists. */
function broadcasts(): string[][] {
  return fake.invocations
    .filter((call) => call.name === 'broadcast_playing_update')
    .map((call) => (call.args as { tracks: PlayingTrack[] }).tracks.map((track) => track.id))
}

function actions(): string[] {
  return fake.invocations
    .filter((call) => call.name === 'log_action')
    .map((call) => {
      const { action, details } = call.args as { action: string; details: string | null }
      return `${action}: ${details}`
    })
}

async function storeWith(tracks: Track[]) {
  const store = usePlaylistStore()
  store.loadPlaylist(samplePlaylist({ tracks, decks: undefined, recordingStartTime: undefined }), '/sets/a.json')
  await settle()
  fake.invocations.length = 0
  return store
}

beforeEach(() => {
  vi.useFakeTimers({ now: T0 })
  fake = installFakeShell()
  for (const name of ['log_action', 'log_info', 'log_warning', 'log_error', 'broadcast_playing_update']) fake.answer(name, null)
  setActivePinia(createPinia())
  useConfigStore().setDecks(sampleDecks())
})

afterEach(() => {
  fake.assertNoSurprises()
  fake.uninstall()
  vi.useRealTimers()
})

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
    const sent = fake.invocations.find((call) => call.name === 'broadcast_playing_update')!.args as { tracks: PlayingTrack[] }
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

describe('recording', () => {
  it('ends the recording and the open plays when Stop was pressed, not when it was confirmed', async () => {
    const store = await storeWith([sampleTrack({ id: 'a' }), sampleTrack({ id: 'b', order: 2 })])
    store.startPlaying('a')
    await settle()
    store.startRecording()
    await settle()
    const updatedAt = store.playlist.updatedAt
    expect(store.playingTracks).toEqual([])
    store.startPlaying('b')
    await vi.advanceTimersByTimeAsync(60_000)
    store.requestStopRecording()
    vi.advanceTimersByTime(20_000)
    expect(store.isRecording).toBe(true)
    store.confirmStopRecording()
    await settle()
    expect(store.recordingEndTime).toBe(T0 + 60_000)
    expect(store.playlist.recordingEndTime).toBe(T0 + 60_000)
    expect(store.playlist.recordingStartTime).toBe(T0)
    expect(store.playlist.tracks[1]!.playHistory).toEqual([{ startedAt: iso(T0), endedAt: iso(T0 + 60_000) }])
    expect(store.isRecording).toBe(false)
    expect(store.recordingPausedAt).toBeNull()
    expect(store.playlist.updatedAt).toBe(updatedAt)
    // Starting the recording stopped a playing track, and the overlay was told so.
    expect(broadcasts()).toEqual([['a'], [], ['b'], []])
    expect(actions()).toContain('Stop recording: Duration: 60s')
  })

  it('a cancelled stop keeps the recording running; a confirm without a recording changes nothing', async () => {
    const store = await storeWith([sampleTrack({ id: 'a' })])
    store.confirmStopRecording()
    store.requestStopRecording()
    store.confirmStopRecording()
    expect(store.recordingStartTime).toBeNull()
    expect(store.isDirty).toBe(false)
    store.startRecording()
    store.requestStopRecording()
    store.cancelStopRecording()
    store.confirmStopRecording()
    expect(store.isRecording).toBe(true)
    expect(store.recordingStartTime).toBe(T0)
    expect(store.recordingEndTime).toBeNull()
  })

  it('a new recording clears every play and leaves the summary', async () => {
    const store = await storeWith([sampleTrack({ id: 'a', playHistory: [{ startedAt: iso(T0 - 1) }], isPlaying: true })])
    store.toggleSummary()
    store.startRecording()
    expect(store.playlist.tracks[0]!.playHistory).toEqual([])
    expect(store.showSummary).toBe(false)
    expect(store.hasPlayHistory).toBe(false)
  })

  it('clearing the history ends the recording, empties the window in model and record, and sends an empty list', async () => {
    const store = await storeWith([sampleTrack({ id: 'a' })])
    store.startRecording()
    store.clearPlayHistory()
    expect([store.isRecording, store.recordingStartTime, store.playlist.recordingStartTime, store.playlist.recordingEndTime]).toEqual([
      false,
      null,
      null,
      null,
    ])
    expect(broadcasts()).toEqual([[]])
  })
})

describe('track edits', () => {
  it('keeps the shown order with numbers 1..n after a drag and a removal', async () => {
    const store = await storeWith([])
    const [a, b, c] = [store.addTrack('deck-1'), store.addTrack('deck-1'), store.addTrack('deck-2')]
    store.reorderTracks([c.id, a.id, b.id])
    store.removeTrack(a.id)
    expect(store.sortedTracks.map((track) => [track.id, track.order])).toEqual([
      [c.id, 1],
      [b.id, 2],
    ])
    expect(actions()[3]).toBe(`Remove track: Untitled (${a.id})`)
  })

  it('keeps the sorted list in step with every renumbering, read between the changes', async () => {
    const store = await storeWith([
      sampleTrack({ id: 'a', order: 1 }),
      sampleTrack({ id: 'b', order: 2 }),
      sampleTrack({ id: 'c', order: 3 }),
    ])
    const shown = () => store.sortedTracks.map((track) => track.id)
    expect(shown()).toEqual(['a', 'b', 'c'])
    store.reorderTracks(['b', 'a', 'c'])
    expect(shown()).toEqual(['b', 'a', 'c'])
    store.updateTrack('c', { order: 0 })
    expect(shown()).toEqual(['c', 'b', 'a'])
    store.undo()
    expect(shown()).toEqual(['b', 'a', 'c'])
    store.undo()
    expect(shown()).toEqual(['a', 'b', 'c'])
    store.redo()
    expect(shown()).toEqual(['b', 'a', 'c'])
    expect(store.sortedTracks[0]).toBe(store.playlist.tracks.find((track) => track.id === 'b'))
  })

  it('tells the overlay when a playing track is removed, and not for a silent one', async () => {
    const store = await storeWith([sampleTrack({ id: 'a', isPlaying: true }), sampleTrack({ id: 'b', order: 2 })])
    store.removeTrack('b')
    store.removeTrack('a')
    expect(broadcasts()).toEqual([[]])
  })

  it('clears optional fields given without a value and never a required one', async () => {
    const store = await storeWith([sampleTrack({ id: 'a', imageUrl: 'x', trackUrl: 'y' })])
    store.updateTrack('a', { imageUrl: undefined, title: undefined, artist: 'New' })
    expect(store.playlist.tracks[0]).toMatchObject({ title: 'Night Drive', artist: 'New', trackUrl: 'y' })
    expect('imageUrl' in store.playlist.tracks[0]!).toBe(false)
  })
})

describe('undo and redo', () => {
  it('merges quick typing into one step and restores the name before it', async () => {
    const store = await storeWith([])
    for (const name of ['F', 'Fr', 'Fri', 'Frid', 'Frida']) {
      store.setMixName(name)
      vi.advanceTimersByTime(150)
    }
    store.undo()
    expect(store.mixName).toBe('Friday set')
    expect(store.canUndo).toBe(false)
    expect(actions().at(-1)).toBe('Undo: Stack: 0')
    expect(store.isDirty).toBe(false)
  })

  it('makes a new step at once for another track, and after an undo the next edit empties redo', async () => {
    const store = await storeWith([sampleTrack({ id: 'a' }), sampleTrack({ id: 'b', order: 2 })])
    store.updateTrack('a', { title: 'A' })
    store.updateTrack('b', { title: 'B' })
    store.undo()
    expect(store.canRedo).toBe(true)
    store.updateTrack('a', { title: 'AA' })
    expect(store.canRedo).toBe(false)
    store.undo()
    expect(store.playlist.tracks.map((track) => track.title)).toEqual(['A', 'Night Drive'])
  })

  it('decides clean by comparison: saved, undone (unsaved), redone (clean again)', async () => {
    const store = await storeWith([])
    store.addTrack('deck-1')
    store.markSaved('/sets/a.json')
    store.undo()
    expect(store.isDirty).toBe(true)
    store.redo()
    expect(store.isDirty).toBe(false)
    expect(actions().at(-1)).toBe('Redo: Stack: 0')
  })

  it('undoes to the empty session it began with, which counts as clean', () => {
    const store = usePlaylistStore()
    store.addTrack('deck-1')
    store.setMixName('x')
    store.undo()
    store.undo()
    expect(store.playlist.tracks).toEqual([])
    expect(store.isDirty).toBe(false)
  })

  it('takes back plays made after the step, tells the overlay, and never touches recording or path', async () => {
    const store = await storeWith([sampleTrack({ id: 'a' })])
    store.addTrack('deck-2')
    store.startRecording()
    store.startPlaying('a')
    await settle()
    store.undo()
    await settle()
    expect(store.playlist.tracks.map((track) => [track.id, track.isPlaying, track.playHistory.length])).toEqual([['a', false, 0]])
    expect([store.isRecording, store.recordingStartTime, store.currentFilePath]).toEqual([true, null, '/sets/a.json'])
    expect(broadcasts()).toEqual([['a'], []])
  })

  it('keeps 50 steps; load and new disable both buttons', async () => {
    const store = await storeWith([])
    for (let i = 0; i < 51; i++) store.addTrack('deck-1')
    let undos = 0
    while (store.canUndo) {
      store.undo()
      undos++
    }
    expect(undos).toBe(50)
    expect(store.playlist.tracks).toHaveLength(1)
    store.newPlaylist()
    expect([store.canUndo, store.canRedo]).toEqual([false, false])
  })
})

describe('saving', () => {
  it('prepares a copy with the version, the time and the configured decks, leaving the session as is', () => {
    const store = usePlaylistStore()
    store.loadPlaylist(samplePlaylist({ version: '0.1.0' }), '/sets/a.json')
    useConfigStore().setDecks([sampleDecks()[1]!])
    vi.advanceTimersByTime(5000)
    const copy = store.getPlaylistForSave()
    expect(copy).toMatchObject({ version: APP_VERSION, updatedAt: iso(T0 + 5000), decks: [sampleDecks()[1]] })
    expect(store.playlist.version).toBe('0.1.0')
    expect(store.playlist.decks).toHaveLength(2)
  })

  it('keeps the session unsaved when it changed while the save ran', async () => {
    const store = await storeWith([sampleTrack({ id: 'a' })])
    store.setMixName('before')
    const saving = store.beginSave()
    store.startPlaying('a')
    store.markSaved('/sets/new.json', saving)
    expect(store.isDirty).toBe(true)
    expect(store.currentFilePath).toBe('/sets/new.json')
    store.markSaved('/sets/new.json', store.beginSave())
    expect(store.isDirty).toBe(false)
  })

  it('ignores a save that finishes after another playlist was loaded', async () => {
    const store = await storeWith([])
    const saving = store.beginSave()
    store.loadPlaylist(samplePlaylist(), '/sets/other.json')
    store.markSaved('/sets/old.json', saving)
    expect(store.currentFilePath).toBe('/sets/other.json')
  })
})

describe('load and new', () => {
  it('loads the record as is, takes its decks and recording window, and tells the overlay of its playing tracks', async () => {
    const store = usePlaylistStore()
    store.startRecording()
    store.loadPlaylist(samplePlaylist(), '')
    await settle()
    expect(store.currentFilePath).toBeNull()
    expect([store.isRecording, store.recordingStartTime, store.recordingEndTime, store.isDirty]).toEqual([
      false,
      Date.UTC(2026, 2, 1, 20),
      null,
      false,
    ])
    expect(useConfigStore().decks).toEqual(sampleDecks())
    expect(actions().at(-1)).toBe('Load playlist: Friday set (3 tracks, 2 decks)')
    expect(broadcasts()).toEqual([['track-2']])
    store.newPlaylist()
    await settle()
    expect(broadcasts()).toEqual([['track-2'], []])
    expect(store.playlist.tracks).toEqual([])
  })

  it('a recovered session stays unsaved, also after undoing back to it', () => {
    const store = usePlaylistStore()
    store.recoverPlaylist(samplePlaylist(), '/sets/a.json')
    expect([store.isDirty, store.currentFilePath]).toEqual([true, '/sets/a.json'])
    store.addTrack('deck-1')
    store.undo()
    expect(store.isDirty).toBe(true)
  })
})

describe('timeline edits', () => {
  it('shifts every play, keeps the window, and ignores a zero delta or a missing start', () => {
    const store = usePlaylistStore()
    store.loadPlaylist(samplePlaylist())
    store.shiftAllTracks(0)
    expect(store.isDirty).toBe(false)
    store.shiftAllTracks(-2000)
    expect(store.playlist.tracks[0]!.playHistory[0]).toEqual({ startedAt: '2026-03-01T20:00:58.000Z', endedAt: '2026-03-01T20:05:28.000Z' })
    expect(store.recordingStartTime).toBe(Date.UTC(2026, 2, 1, 20))
    expect(store.isDirty).toBe(true)
    store.newPlaylist()
    store.shiftAllTracks(1000)
    expect(store.isDirty).toBe(false)
  })

  it('sets a play from offsets only where the play exists, closing an open one', () => {
    const store = usePlaylistStore()
    store.loadPlaylist(samplePlaylist())
    store.updateTrackTimestamps('track-2', 1, 0, 10)
    store.updateTrackTimestamps('ghost', 0, 0, 10)
    expect(store.isDirty).toBe(false)
    store.updateTrackTimestamps('track-2', 0, 1000, 61_000)
    expect(store.playlist.tracks[1]!.playHistory[0]).toEqual({ startedAt: '2026-03-01T20:00:01.000Z', endedAt: '2026-03-01T20:01:01.000Z' })
    expect(store.playlist.tracks[1]!.isPlaying).toBe(true)
    store.setRecordingEndTime(Date.UTC(2026, 2, 1, 21))
    expect([store.recordingEndTime, store.playlist.recordingEndTime, store.totalDuration]).toEqual([
      Date.UTC(2026, 2, 1, 21),
      Date.UTC(2026, 2, 1, 21),
      3_600_000,
    ])
  })
})

describe('loading a playlist whose decks are null', () => {
  it('replaces the whole session, keeps the configured decks and logs the load', () => {
    const store = usePlaylistStore()
    store.addTrack('deck-1')
    const decksBefore = [...useConfigStore().decks]
    store.loadPlaylist({ ...samplePlaylist({ name: 'Null decks' }), decks: null as never })
    expect([store.playlist.name, store.isDirty, store.canUndo]).toEqual(['Null decks', false, false])
    expect(useConfigStore().decks).toEqual(decksBefore)
    expect(actions().at(-1)).toMatch(/^Load playlist: Null decks \(\d+ tracks, 0 decks\)$/)
  })
})

describe('replay', () => {
  function recorded(plays: Track['playHistory'], isPlaying = false, recordingEndTime: number | null = T0 + 120_000) {
    const store = usePlaylistStore()
    store.loadPlaylist(
      samplePlaylist({
        tracks: [
          sampleTrack({ id: 'a', playHistory: plays }),
          sampleTrack({ id: 'live', order: 2, isPlaying, playHistory: [{ startedAt: iso(T0 + 130_000) }] }),
        ],
        recordingStartTime: T0,
        recordingEndTime,
      }),
    )
    fake.invocations.length = 0
    return store
  }

  it('plays a 10-70 s play at the ticks at or after its times, then stops at the end of the window', async () => {
    const store = recorded([{ startedAt: iso(T0 + 10_000), endedAt: iso(T0 + 70_000) }])
    store.startReplay()
    await vi.advanceTimersByTimeAsync(9_950)
    expect(broadcasts()).toEqual([])
    await vi.advanceTimersByTimeAsync(50)
    expect(store.playingTracks.map((track) => track.id)).toEqual(['a'])
    await vi.advanceTimersByTimeAsync(60_000)
    expect(broadcasts()).toEqual([['a'], []])
    expect(store.playheadPercent).toBeCloseTo(58.33, 1)
    await vi.advanceTimersByTimeAsync(50_000)
    expect(store.isReplaying).toBe(false)
    expect(store.currentReplayTime).toBe(120_000)
    expect(broadcasts()).toEqual([['a'], [], []])
    expect(store.isDirty).toBe(false)
    expect(actions()).toEqual([])
  })

  it('keeps a track lit when one play ends and its next starts within the same tick', async () => {
    const store = recorded([
      { startedAt: iso(T0 + 1_000), endedAt: iso(T0 + 10_010) },
      { startedAt: iso(T0 + 10_030), endedAt: iso(T0 + 70_000) },
    ])
    store.startReplay()
    await vi.advanceTimersByTimeAsync(10_000)
    expect(store.playingTracks.map((track) => track.id)).toEqual(['a'])
    await vi.advanceTimersByTimeAsync(50)
    expect(store.playingTracks.map((track) => track.id)).toEqual(['a'])
    expect(broadcasts()).toEqual([['a'], ['a']])
  })

  it('a session without a recording end stops at its first tick', () => {
    const store = recorded([], false, null)
    store.startReplay()
    vi.advanceTimersByTime(50)
    expect(store.isReplaying).toBe(false)
  })

  it('puts back the tracks that played before it, with their plays still open', async () => {
    const store = recorded([{ startedAt: iso(T0 + 100) }], true)
    store.startReplay()
    expect(store.playingTracks).toEqual([])
    await vi.advanceTimersByTimeAsync(200)
    expect(store.playingTracks.map((track) => track.id)).toEqual(['a'])
    store.stopReplay()
    await settle()
    expect(store.playingTracks.map((track) => track.id)).toEqual(['live'])
    expect(store.playlist.tracks[1]!.playHistory).toEqual([{ startedAt: iso(T0 + 130_000) }])
    expect(broadcasts()).toEqual([['a'], ['live']])
    await vi.advanceTimersByTimeAsync(1000)
    expect(broadcasts()).toHaveLength(2)
  })

  it('is ended by loading another playlist', async () => {
    const store = recorded([{ startedAt: iso(T0) }])
    store.startReplay()
    await vi.advanceTimersByTimeAsync(50)
    store.newPlaylist()
    expect(store.isReplaying).toBe(false)
    await vi.advanceTimersByTimeAsync(1000)
    expect(broadcasts()).toEqual([['a'], []])
  })
})

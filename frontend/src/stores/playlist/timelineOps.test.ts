import { describe, expect, it, vi } from 'vitest'
import { usePlaylistStore } from '@/stores/playlist'
import { samplePlaylist, sampleTrack } from '@/testing/fixtures'
import { playlistTestBed, T0, iso, settle } from '@/testing/playlistSession'
import type { Track } from '@/types/records'

const { shell, broadcasts, actions } = playlistTestBed()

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
    shell().invocations.length = 0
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

import { describe, expect, it } from 'vitest'
import { reactive, toRaw } from 'vue'
import { samplePlaylist, sampleTrack } from '@/testing/fixtures'
import { restoreSnapshot, sameSnapshot, takeSnapshot } from './sessionSnapshot'

function session() {
  return reactive(samplePlaylist())
}

describe('session snapshots', () => {
  it('are equal for the same session and differ after any change made through it', () => {
    const live = session()
    const before = takeSnapshot(toRaw(live), 1, null)
    expect(sameSnapshot(before, takeSnapshot(toRaw(live), 1, null))).toBe(true)
    expect(sameSnapshot(before, takeSnapshot(toRaw(live), 1, 2))).toBe(false)
    live.tracks[1]!.playHistory[0]!.endedAt = '2026-03-01T20:09:00.000Z'
    const after = takeSnapshot(toRaw(live), 1, null)
    expect(sameSnapshot(before, after)).toBe(false)
    expect(after.tracks[0]).toBe(before.tracks[0])
    live.tracks[1]!.playHistory[0]!.endedAt = undefined
    delete live.tracks[1]!.playHistory[0]!.endedAt
    expect(sameSnapshot(before, takeSnapshot(toRaw(live), 1, null))).toBe(true)
  })

  it('restore gives back the session, keeps unchanged tracks and parses the others', () => {
    const live = session()
    const snapshot = takeSnapshot(toRaw(live), 5, null)
    const kept = toRaw(live.tracks[0]!)
    live.name = 'renamed'
    live.tracks[2]!.title = 'changed'
    live.tracks.push(sampleTrack({ id: 'extra' }))
    const restored = restoreSnapshot(snapshot, toRaw(live).tracks)
    expect(restored).toEqual({ playlist: samplePlaylist(), recordingStartTime: 5, recordingEndTime: null })
    expect(Object.keys(restored.playlist)).toEqual(Object.keys(samplePlaylist()))
    expect(restored.playlist.tracks[0]).toBe(kept)
    expect(restored.playlist.tracks[2]).not.toBe(toRaw(live.tracks[2]))
  })

  it('never hands out one track object twice for a repeated id', () => {
    const live = reactive(samplePlaylist({ tracks: [sampleTrack(), sampleTrack()] }))
    const restored = restoreSnapshot(takeSnapshot(toRaw(live), null, null), toRaw(live).tracks)
    expect(restored.playlist.tracks[0]).not.toBe(restored.playlist.tracks[1])
    expect(restored.playlist.tracks).toEqual([sampleTrack(), sampleTrack()])
  })
})

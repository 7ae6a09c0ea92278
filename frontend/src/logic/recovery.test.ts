import { describe, expect, it } from 'vitest'
import type { AutosaveData, Playlist, Track } from '@/types/records'
import { recoveredPlaylist } from './recovery'

const SAVED_AT = '2026-03-01T20:15:33.418529300+00:00'
const SAVED_MS = Date.UTC(2026, 2, 1, 20, 15, 33, 418)
const START = Date.UTC(2026, 2, 1, 19, 0, 0, 0)

function track(isPlaying: boolean, endedAt?: string): Track {
  const play = endedAt === undefined ? { startedAt: '2026-03-01T20:00:00.000Z' } : { startedAt: '2026-03-01T20:00:00.000Z', endedAt }
  return { id: 't1', title: 'A', artist: 'B', deckId: 'deck-1', order: 1, isPlaying, playHistory: [play] }
}

function autosave(playlist: Partial<Playlist>, originalPath: string | null = null): AutosaveData {
  const base: Playlist = { id: 'p', name: 'Mix', createdAt: 'c', updatedAt: 'u', tracks: [] }
  return { playlist: { ...base, ...playlist }, originalPath, savedAt: SAVED_AT }
}

describe('recoveredPlaylist', () => {
  it('ends an unended recording at the autosave time and closes the open play with its exact text', () => {
    const data = autosave({ recordingStartTime: START, tracks: [track(true)] })
    const playlist = recoveredPlaylist(data)
    expect(playlist.recordingEndTime).toBe(SAVED_MS)
    expect(playlist.tracks[0]!.isPlaying).toBe(false)
    expect(playlist.tracks[0]!.playHistory[0]!.endedAt).toBe(SAVED_AT)
    expect(data.playlist.tracks[0]!.isPlaying).toBe(true)
  })

  it('only stops a playing track whose last play already ended', () => {
    const playlist = recoveredPlaylist(autosave({ recordingStartTime: START, tracks: [track(true, '2026-03-01T20:10:00.000Z')] }))
    expect(playlist.tracks[0]!.isPlaying).toBe(false)
    expect(playlist.tracks[0]!.playHistory[0]!.endedAt).toBe('2026-03-01T20:10:00.000Z')
  })

  it.each<[string, Partial<Playlist>]>([
    ['no recording start', {}],
    ['a finished recording', { recordingStartTime: START, recordingEndTime: START + 1000 }],
    ['a null start', { recordingStartTime: null }],
  ])('leaves tracks alone with %s', (_label, times) => {
    const playlist = recoveredPlaylist(autosave({ ...times, tracks: [track(true)] }))
    expect(playlist.tracks[0]!.isPlaying).toBe(true)
    expect(playlist.tracks[0]!.playHistory[0]!.endedAt).toBeUndefined()
    expect(playlist.recordingEndTime).toBe(times.recordingEndTime)
  })
})

import { describe, expect, it, vi } from 'vitest'
import { sampleTrack } from '@/testing/fixtures'
import { playlistTestBed, T0, iso, settle } from '@/testing/playlistSession'

const { broadcasts, actions, storeWith } = playlistTestBed()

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

// The recorded session laid out in time from the recording's start, and the replay's walk over it.
// Play times are ISO texts; every one is read with parseIsoMs so that the longer forms written by
// the back end read as the same instant.
import type { Track } from '@/types/records'
import { isoFromMs, parseIsoMs } from '@/utils/time'

export const REPLAY_TICK_MS = 50

export interface TrackEvent {
  time: number
  trackId: string
  action: 'start' | 'stop'
}

/** Milliseconds from the recording's start; 0 for every time while there is no start. */
export function toRecordingOffset(iso: string, recordingStartTime: number | null): number {
  if (recordingStartTime === null) return 0
  return parseIsoMs(iso) - recordingStartTime
}

/**
 * Start and stop events of every play, tracks taken in order; sorted by time, stable. A time
 * that cannot be read gives no event: it has no place on the line and would break the sort.
 */
export function buildTrackEvents(sortedTracks: readonly Track[], recordingStartTime: number | null): TrackEvent[] {
  const events: TrackEvent[] = []
  const add = (iso: string, trackId: string, action: TrackEvent['action']) => {
    const time = toRecordingOffset(iso, recordingStartTime)
    if (!Number.isNaN(time)) events.push({ time, trackId, action })
  }
  for (const track of sortedTracks) {
    for (const play of track.playHistory) {
      add(play.startedAt, track.id, 'start')
      if (play.endedAt !== undefined) add(play.endedAt, track.id, 'stop')
    }
  }
  return events.sort((a, b) => a.time - b.time)
}

export function totalDurationOf(start: number | null, end: number | null): number {
  return start !== null && end !== null ? end - start : 0
}

export function playheadPercentOf(currentReplayTime: number, totalDuration: number): number {
  return totalDuration === 0 ? 0 : (currentReplayTime / totalDuration) * 100
}

/** A track the replay turns on or off, in the order the tick met it. */
export interface ReplayStep {
  trackId: string
  playing: boolean
}

/**
 * One tick of the replay at `now` (milliseconds from the replay's start): which tracks start and
 * stop showing, in time order, so that a play ending and the same track's next play starting
 * within one tick leave the track on. `active` is updated in place. A play that both starts and
 * ends before `now` is skipped when it was not showing yet.
 */
export function replayTick(events: readonly TrackEvent[], active: Set<string>, now: number): ReplayStep[] {
  const steps: ReplayStep[] = []
  for (const event of events) {
    if (event.time > now) continue
    if (event.action === 'start' && !active.has(event.trackId)) {
      const stop = events.find((other) => other.trackId === event.trackId && other.action === 'stop' && other.time > event.time)
      if (stop === undefined || now < stop.time) {
        active.add(event.trackId)
        steps.push({ trackId: event.trackId, playing: true })
      }
    } else if (event.action === 'stop' && active.has(event.trackId)) {
      active.delete(event.trackId)
      steps.push({ trackId: event.trackId, playing: false })
    }
  }
  return steps
}

// A text that is no time stays as it is: moving it has no meaning, and turning NaN into a
// date would throw in the middle of the edit.
function shifted(iso: string, delta: number): string {
  const ms = parseIsoMs(iso)
  return Number.isNaN(ms) ? iso : isoFromMs(ms + delta)
}

/** Moves every play of every track by `delta` milliseconds. */
export function shiftPlays(tracks: readonly Track[], delta: number): void {
  for (const track of tracks) {
    for (const play of track.playHistory) {
      play.startedAt = shifted(play.startedAt, delta)
      if (play.endedAt !== undefined) play.endedAt = shifted(play.endedAt, delta)
    }
  }
}

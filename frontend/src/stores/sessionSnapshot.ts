// Whole-session snapshots for undo and redo, kept cheap for long sets: each track's JSON text is
// cached and made again only when that track changes, a snapshot shares the texts of unchanged
// tracks with the snapshots before it, and a restore parses only the tracks that differ from the
// session as it is. Two snapshots of the same session are always equal, text for text.
import { effect, effectScope, reactive } from 'vue'
import type { Playlist, Track } from '@/types/records'

export interface Snapshot {
  /** The playlist without its tracks (in their place: null) and the two recording times. */
  header: string
  ids: string[]
  tracks: string[]
}

export interface RestoredSession {
  playlist: Playlist
  recordingStartTime: number | null
  recordingEndTime: number | null
}

interface TrackText {
  text: string
  stale: boolean
  refresh: () => void
}

// Keyed by the plain track object. A change made through the session marks the text stale at
// once, so asking for the texts of a long set costs nothing for the tracks that did not change.
const trackTexts = new WeakMap<Track, TrackText>()

function watchTrack(track: Track): TrackText {
  const watched = reactive(track)
  const entry: TrackText = { text: '', stale: false, refresh: () => {} }
  // A scope of its own: the watch lasts as long as the track, not as long as the component or
  // store that happened to ask first.
  effectScope(true).run(() => {
    entry.refresh = effect(() => void (entry.text = JSON.stringify(watched)), {
      scheduler: () => void (entry.stale = true),
    })
  })
  return entry
}

function trackText(track: Track): string {
  let entry = trackTexts.get(track)
  if (entry === undefined) trackTexts.set(track, (entry = watchTrack(track)))
  if (entry.stale) {
    entry.stale = false
    entry.refresh()
  }
  return entry.text
}

/** The snapshot of a plain (not reactive) playlist and the model's recording times. */
export function takeSnapshot(playlist: Playlist, start: number | null, end: number | null): Snapshot {
  return {
    header: JSON.stringify([{ ...playlist, tracks: null }, start, end]),
    ids: playlist.tracks.map((track) => track.id),
    tracks: playlist.tracks.map(trackText),
  }
}

export function sameSnapshot(a: Snapshot | null, b: Snapshot | null): boolean {
  if (a === null || b === null) return a === b
  return a.header === b.header && a.tracks.length === b.tracks.length && a.tracks.every((text, index) => text === b.tracks[index])
}

/** The session a snapshot holds; tracks equal to those of `current` are taken over, not parsed. */
export function restoreSnapshot(snapshot: Snapshot, current: readonly Track[]): RestoredSession {
  const unchanged = new Map<string, Track>()
  for (const track of current) if (!unchanged.has(track.id)) unchanged.set(track.id, track)
  const tracks = snapshot.tracks.map((text, index) => {
    const id = snapshot.ids[index]!
    const track = unchanged.get(id)
    if (track === undefined || trackText(track) !== text) return JSON.parse(text) as Track
    unchanged.delete(id)
    return track
  })
  const [playlist, recordingStartTime, recordingEndTime] = JSON.parse(snapshot.header) as [Playlist, number | null, number | null]
  playlist.tracks = tracks
  return { playlist, recordingStartTime, recordingEndTime }
}

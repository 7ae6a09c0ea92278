// What a New or an Open would throw away. Only a session holding unsaved changes is asked about;
// the question names what the DJ sees of it (its tracks and its recording), so that a reflex
// click on the other choice still reads what it costs.
import type { MessageKey } from '@/i18n'

export interface UnsavedSession {
  tracks: number
  recording: boolean
}

/** What replacing the session loses; null when nothing in it is unsaved and it goes at once. */
export function unsavedSession(session: {
  isDirty: boolean
  playlist: { tracks: readonly unknown[] }
  recordingStartTime: number | null
}): UnsavedSession | null {
  if (!session.isDirty) return null
  return { tracks: session.playlist.tracks.length, recording: session.recordingStartTime !== null }
}

// By the number of tracks (none, one, more), without and with the recording.
const DISCARD_TEXTS = {
  none: ['unsaved.discardChanges', 'unsaved.discardRecording'],
  one: ['unsaved.discardTrack', 'unsaved.discardTrackAndRecording'],
  more: ['unsaved.discardTracks', 'unsaved.discardTracksAndRecording'],
} as const satisfies Record<string, readonly [MessageKey, MessageKey]>

/** The words of the choice that replaces the session, as a key and its count. */
export function discardText(lost: UnsavedSession): [MessageKey, { count: number }] {
  const texts = DISCARD_TEXTS[lost.tracks === 0 ? 'none' : lost.tracks === 1 ? 'one' : 'more']
  return [texts[lost.recording ? 1 : 0], { count: lost.tracks }]
}

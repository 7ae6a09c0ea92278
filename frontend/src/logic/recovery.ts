// What Recover makes of an autosaved session before handing it to the session model.
import type { AutosaveData, Playlist } from '@/types/records'
import { parseIsoMs } from '@/utils/time'

/**
 * A copy of the autosaved playlist ready to load. A recording the crash left running ends at
 * the autosave's time, and so do the plays still open then; a finished or never-started
 * recording is left exactly as it was saved.
 */
export function recoveredPlaylist(data: AutosaveData): Playlist {
  const playlist = JSON.parse(JSON.stringify(data.playlist)) as Playlist
  const started = playlist.recordingStartTime != null
  const ended = playlist.recordingEndTime != null
  if (!started || ended) return playlist
  const savedMs = parseIsoMs(data.savedAt)
  // An unreadable time would store NaN, which JSON writes as null: the recording would look unended.
  if (!Number.isNaN(savedMs)) playlist.recordingEndTime = savedMs
  for (const track of playlist.tracks) {
    if (!track.isPlaying) continue
    track.isPlaying = false
    const last = track.playHistory[track.playHistory.length - 1]
    if (last !== undefined && last.endedAt == null) last.endedAt = data.savedAt
  }
  return playlist
}

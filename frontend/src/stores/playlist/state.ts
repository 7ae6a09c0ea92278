// The session's state, shared by every group of the playlist store's operations.
import { ref } from 'vue'
import { createEmptyPlaylist } from '@/constants'
import type { Playlist } from '@/types/records'

export function createState() {
  return {
    playlist: ref<Playlist>(createEmptyPlaylist()),
    isDirty: ref(false),
    currentFilePath: ref<string | null>(null),
    isRecording: ref(false),
    recordingStartTime: ref<number | null>(null),
    recordingEndTime: ref<number | null>(null),
    recordingPausedAt: ref<number | null>(null),
    showSummary: ref(false),
    isReplaying: ref(false),
    replayStartTime: ref<number | null>(null),
    currentReplayTime: ref(0),
    activeTrackIds: ref(new Set<string>()),
  }
}

export type State = ReturnType<typeof createState>

export interface ReplayState {
  /** The playing flags as the session holds them apart from a running replay, put back when it ends. */
  realPlaying: Set<string>
  timer: ReturnType<typeof setInterval> | null
}

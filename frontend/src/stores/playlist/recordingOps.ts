// The playlist store's recording window: start, the asked-for and confirmed stop, and clearing
// the plays.
import { actionLog } from '@/services/actionLog'
import { isoFromMs } from '@/utils/time'
import type { Core } from './core'
import type { History } from './history'
import type { ReplayState, State } from './state'

export function createRecordingOps(state: State, core: Core, history: History, replay: ReplayState) {
  function clearPlays(): void {
    for (const track of state.playlist.value.tracks) {
      track.playHistory = []
      track.isPlaying = false
    }
    replay.realPlaying.clear()
  }

  return {
    startRecording(): void {
      const now = Date.now()
      core.tellingOverlay(clearPlays)
      state.isRecording.value = true
      core.setRecordingWindow(now, null)
      state.recordingPausedAt.value = null
      state.showSummary.value = false
      core.changed()
      void actionLog.action('RECORDING', 'Start recording', 'Mix: ' + state.playlist.value.name)
    },
    requestStopRecording(): void {
      state.recordingPausedAt.value = Date.now()
    },
    confirmStopRecording(): void {
      const pausedAt = state.recordingPausedAt.value
      if (pausedAt === null) return
      state.recordingPausedAt.value = null
      if (!state.isRecording.value) return
      core.tellingOverlay(() => {
        for (const track of state.playlist.value.tracks) {
          if (!track.isPlaying) continue
          track.isPlaying = false
          const last = track.playHistory[track.playHistory.length - 1]
          if (last !== undefined && last.endedAt === undefined) last.endedAt = isoFromMs(pausedAt)
          replay.realPlaying.delete(track.id)
        }
      })
      state.isRecording.value = false
      core.setRecordingWindow(state.recordingStartTime.value, pausedAt)
      core.changed()
      const seconds = Math.round((pausedAt - (state.recordingStartTime.value ?? pausedAt)) / 1000)
      void actionLog.action('RECORDING', 'Stop recording', `Duration: ${seconds}s`)
    },
    cancelStopRecording(): void {
      state.recordingPausedAt.value = null
    },
    /** Clears the plays and the recording window; one Undo brings them back, the playing tracks with them. */
    clearPlayHistory(): void {
      history.pushUndoSnapshot()
      clearPlays()
      core.setRecordingWindow(null, null)
      state.isRecording.value = false
      state.showSummary.value = false
      core.changed()
      void actionLog.action('RECORDING', 'Clear play history', 'Mix: ' + state.playlist.value.name)
      void core.broadcastPlaying().catch(() => {})
    },
  }
}

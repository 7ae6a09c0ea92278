// The DJ's session: the playlist with its plays, the recording window, undo and redo, the
// timeline and its replay. The only owner of the session; everything else calls its operations.
// The store is built from a few groups of operations over one shared state, one file each:
// `state` and `core` (what they share), `history` (undo and redo), `trackOps`, `playOps`,
// `recordingOps`, `timelineOps` (with the replay) and `fileOps` (load, new, save bookkeeping).
import { defineStore } from 'pinia'
import { computed } from 'vue'
import { createCore } from './core'
import { createFileOps } from './fileOps'
import { createHistory } from './history'
import { createPlayOps } from './playOps'
import { createRecordingOps } from './recordingOps'
import { createState, type ReplayState, type State } from './state'
import { createTimelineOps } from './timelineOps'
import { createTrackOps } from './trackOps'

export const usePlaylistStore = defineStore('playlist', () => {
  const state = createState()
  const core = createCore(state)
  const history = createHistory(state, core)
  history.resetHistory()
  const replay: ReplayState = { realPlaying: new Set(), timer: null }
  const plays = createPlayOps(state, core, replay)
  const timeline = createTimelineOps(state, core, plays, replay)
  const playingTracks = computed(() => state.playlist.value.tracks.filter((track) => track.isPlaying))

  return {
    ...(state as { [K in keyof State]: State[K] }),
    mixName: computed(() => state.playlist.value.name),
    hasPlayHistory: computed(() => state.playlist.value.tracks.some((track) => track.playHistory.length > 0)),
    playingTracks,
    canUndo: history.canUndo,
    canRedo: history.canRedo,
    undo: history.undo,
    redo: history.redo,
    ...createTrackOps(state, core, history),
    ...plays,
    ...createRecordingOps(state, core, history, replay),
    sortedTracks: timeline.sortedTracks,
    trackEvents: timeline.trackEvents,
    totalDuration: timeline.totalDuration,
    playheadPercent: timeline.playheadPercent,
    startReplay: timeline.startReplay,
    stopReplay: timeline.stopReplay,
    shiftAllTracks: timeline.shiftAllTracks,
    setRecordingEndTime: timeline.setRecordingEndTime,
    updateTrackTimestamps: timeline.updateTrackTimestamps,
    ...createFileOps(state, core, history, timeline),
    toggleSummary(): void {
      state.showSummary.value = !state.showSummary.value
    },
    /** Sends the playing tracks through the one sender that keeps the overlay's order. */
    broadcastPlaying: core.broadcastPlaying,
    /** Sends the playing tracks again when a field the overlay shows of them changed since the last list. */
    broadcastPlayingIfChanged: core.broadcastPlayingIfChanged,
  }
})

export type PlaylistStore = ReturnType<typeof usePlaylistStore>

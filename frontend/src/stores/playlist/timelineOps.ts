// The playlist store's timeline: the sorted tracks and their play events, the replay that walks
// them, and the edits of the recorded times.
import { computed, reactive, toRaw } from 'vue'
import { sortByOrder } from '@/stores/sessionRules'
import { REPLAY_TICK_MS, buildTrackEvents, playheadPercentOf, replayTick, shiftPlays, totalDurationOf } from '@/stores/timeline'
import { isoFromMs } from '@/utils/time'
import type { Core } from './core'
import type { PlayOps } from './playOps'
import type { ReplayState, State } from './state'

export function createTimelineOps(state: State, core: Core, plays: PlayOps, replay: ReplayState) {
  // Sorted from the plain records. A new playlist, a track added or removed (the list's length) and
  // a renumbering by the store's operations make it again; the rows get the reactive tracks.
  const sortedTracks = computed(() => {
    core.renumberings()
    const tracks = state.playlist.value.tracks
    void tracks.length
    return sortByOrder(toRaw(tracks)).map((track) => reactive(track))
  })
  const trackEvents = computed(() => buildTrackEvents(sortedTracks.value, state.recordingStartTime.value))
  const totalDuration = computed(() => totalDurationOf(state.recordingStartTime.value, state.recordingEndTime.value))
  function stopReplay(): void {
    if (!state.isReplaying.value) return
    state.isReplaying.value = false
    state.replayStartTime.value = null
    if (replay.timer !== null) clearInterval(replay.timer)
    replay.timer = null
    state.activeTrackIds.value.clear()
    for (const track of state.playlist.value.tracks) track.isPlaying = replay.realPlaying.has(track.id)
    replay.realPlaying.clear()
    void core.broadcastPlaying().catch(() => {})
  }

  function tick(): void {
    const start = state.replayStartTime.value
    if (start === null) return
    state.currentReplayTime.value = Date.now() - start
    const steps = replayTick(trackEvents.value, state.activeTrackIds.value, state.currentReplayTime.value)
    for (const step of steps) plays.setTrackPlayingState(step.trackId, step.playing)
    if (steps.length > 0) void core.broadcastPlaying().catch(() => {})
    if (state.currentReplayTime.value >= totalDuration.value) stopReplay()
  }

  function startReplay(): void {
    if (!state.isReplaying.value) {
      replay.realPlaying = new Set(state.playlist.value.tracks.filter((track) => track.isPlaying).map((track) => track.id))
    }
    state.isReplaying.value = true
    state.replayStartTime.value = Date.now()
    state.currentReplayTime.value = 0
    state.activeTrackIds.value.clear()
    for (const track of state.playlist.value.tracks) track.isPlaying = false
    if (replay.timer !== null) clearInterval(replay.timer)
    replay.timer = setInterval(tick, REPLAY_TICK_MS)
  }

  return {
    sortedTracks,
    trackEvents,
    totalDuration,
    playheadPercent: computed(() => playheadPercentOf(state.currentReplayTime.value, totalDuration.value)),
    startReplay,
    stopReplay,
    shiftAllTracks(delta: number): void {
      if (state.recordingStartTime.value === null || delta === 0) return
      shiftPlays(state.playlist.value.tracks, delta)
      core.touch()
    },
    setRecordingEndTime(ms: number): void {
      core.setRecordingWindow(state.recordingStartTime.value, ms)
      core.touch()
    },
    updateTrackTimestamps(trackId: string, playIndex: number, startOffset: number, endOffset: number): void {
      const start = state.recordingStartTime.value
      const play = core.findTrack(trackId)?.playHistory[playIndex]
      if (start === null || play === undefined) return
      play.startedAt = isoFromMs(start + startOffset)
      play.endedAt = isoFromMs(start + endOffset)
      core.touch()
    },
  }
}

export type TimelineOps = ReturnType<typeof createTimelineOps>

// The playlist store's plays: a track starts or stops playing, a deck toggles its next track.
import { toRaw } from 'vue'
import { actionLog } from '@/services/actionLog'
import { deckTracks, titleOf, toggleStep } from '@/stores/sessionRules'
import { isoNow } from '@/utils/time'
import type { Core } from './core'
import type { ReplayState, State } from './state'

export function createPlayOps(state: State, core: Core, replay: ReplayState) {
  function startPlaying(trackId: string): void {
    const track = core.findTrack(trackId)
    if (track === undefined || track.isPlaying) return
    track.isPlaying = true
    track.playHistory.push({ startedAt: isoNow() })
    if (state.isReplaying.value) replay.realPlaying.add(trackId)
    core.touch()
    void actionLog.action('TRACK', 'Start playing', `${titleOf(track)} on deck ${track.deckId}`)
    void core.broadcastPlaying().catch(() => {})
  }

  function stopPlaying(trackId: string): void {
    const track = core.findTrack(trackId)
    if (track === undefined || !track.isPlaying) return
    track.isPlaying = false
    const last = track.playHistory[track.playHistory.length - 1]
    if (last !== undefined && last.endedAt === undefined) last.endedAt = isoNow()
    replay.realPlaying.delete(trackId)
    core.touch()
    void actionLog.action('TRACK', 'Stop playing', `${titleOf(track)} on deck ${track.deckId}`)
    void core.broadcastPlaying().catch(() => {})
  }

  return {
    startPlaying,
    stopPlaying,
    toggleDeck(deckId: string): void {
      const step = toggleStep(deckTracks(toRaw(state.playlist.value).tracks, deckId))
      if (step?.action === 'stop') stopPlaying(step.track.id)
      else if (step?.action === 'start') startPlaying(step.track.id)
    },
    setTrackPlayingState(trackId: string, playing: boolean): void {
      const track = core.findTrack(trackId)
      if (track !== undefined) track.isPlaying = playing
    },
  }
}

export type PlayOps = ReturnType<typeof createPlayOps>

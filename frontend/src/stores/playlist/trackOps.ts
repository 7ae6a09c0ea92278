// The playlist store's edits of the mix and its tracks: name, add, change, remove, reorder.
import { reactive, toRaw } from 'vue'
import { createTrack } from '@/constants'
import { actionLog } from '@/services/actionLog'
import { deckTracks, renumberTracks, reorderChanges, titleOf } from '@/stores/sessionRules'
import type { Track } from '@/types/records'
import type { Core } from './core'
import type { History } from './history'
import type { State } from './state'

// The optional fields a change may clear; clearing a required one would break the record.
const CLEARABLE_FIELDS = new Set<keyof Track>(['imageUrl', 'imageBase64', 'trackUrl'])

export function createTrackOps(state: State, core: Core, history: History) {
  return {
    setMixName(name: string): void {
      history.pushUndoCoalesced('mixName')
      state.playlist.value.name = name
      core.touch()
      void actionLog.action('PLAYLIST', 'Set mix name', name)
    },
    addTrack(deckId: string): Track {
      history.pushUndoSnapshot()
      const tracks = state.playlist.value.tracks
      tracks.push(createTrack(deckId, tracks.length + 1))
      const track = tracks[tracks.length - 1]!
      core.touch()
      void actionLog.action('TRACK', 'Add track', `Deck ${deckId}, order ${track.order}`)
      return track
    },
    updateTrack(trackId: string, changes: Partial<Track>): void {
      history.pushUndoCoalesced(trackId)
      const track = core.findTrack(trackId)
      if (track === undefined) return
      for (const [key, value] of Object.entries(changes) as [keyof Track, unknown][]) {
        if (value !== undefined) (track as unknown as Record<string, unknown>)[key] = value
        else if (CLEARABLE_FIELDS.has(key)) delete track[key]
      }
      if ('order' in changes) core.renumbered()
      core.touch()
    },
    removeTrack(trackId: string): void {
      history.pushUndoSnapshot()
      const tracks = state.playlist.value.tracks
      const index = tracks.findIndex((track) => track.id === trackId)
      if (index < 0) return
      const removed = tracks[index]!
      core.tellingOverlay(() => tracks.splice(index, 1))
      renumberTracks(tracks)
      core.renumbered()
      core.touch()
      void actionLog.action('TRACK', 'Remove track', `${titleOf(removed)} (${trackId})`)
    },
    reorderTracks(trackIds: string[]): void {
      history.pushUndoSnapshot()
      // Worked out on the plain records; only the renumbered tracks are written through the
      // reactive ones, so a drag step over a long set wakes only what shows those tracks.
      for (const [track, order] of reorderChanges(toRaw(state.playlist.value).tracks, trackIds)) reactive(track).order = order
      core.renumbered()
      core.touch()
    },
    getTracksByDeck(deckId: string): Track[] {
      return deckTracks(toRaw(state.playlist.value).tracks, deckId).map((track) => reactive(track))
    },
  }
}

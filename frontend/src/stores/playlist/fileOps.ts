// The playlist store's whole-session steps: load, recover and new playlist, and the save
// bookkeeping that tells a save whether it saved the latest.
import { toRaw } from 'vue'
import { APP_VERSION, createEmptyPlaylist } from '@/constants'
import { actionLog } from '@/services/actionLog'
import { useConfigStore } from '@/stores/config'
import type { Playlist } from '@/types/records'
import { isoNow } from '@/utils/time'
import type { Core } from './core'
import type { History } from './history'
import type { State } from './state'
import type { TimelineOps } from './timelineOps'

export function createFileOps(state: State, core: Core, history: History, timeline: TimelineOps) {
  function resetSession(next: Playlist, path: string | null): void {
    if (state.isReplaying.value) timeline.stopReplay()
    core.tellingOverlay(() => {
      state.playlist.value = next
    })
    state.currentFilePath.value = path
    state.isRecording.value = false
    state.recordingPausedAt.value = null
    state.recordingStartTime.value = next.recordingStartTime ?? null
    state.recordingEndTime.value = next.recordingEndTime ?? null
    state.showSummary.value = false
    state.isReplaying.value = false
    core.beginSession()
    state.isDirty.value = false
  }

  function loadPlaylist(record: Playlist, path?: string | null): void {
    // A null `decks` is no decks: nothing below may fail once the session has been replaced.
    const decks = Array.isArray(record.decks) ? record.decks.length : 0
    resetSession(record, path ? path : null)
    if (decks > 0) useConfigStore().setDecks(record.decks!)
    history.resetHistory()
    void actionLog.action('PLAYLIST', 'Load playlist', `${record.name} (${record.tracks.length} tracks, ${decks} decks)`)
  }

  return {
    loadPlaylist,
    /** Loads a recovered session: it stays unsaved, so the autosave keeps protecting it. */
    recoverPlaylist(record: Playlist, originalPath: string | null): void {
      loadPlaylist(record, originalPath)
      history.resetHistory(false)
      core.changed()
    },
    newPlaylist(): void {
      resetSession(createEmptyPlaylist(), null)
      history.resetHistory()
      void actionLog.action('PLAYLIST', 'New playlist', 'Created empty playlist')
    },
    getPlaylistForSave(): Playlist {
      const record = toRaw(state.playlist.value)
      const decks = toRaw(useConfigStore().decks).map((deck) => ({ ...toRaw(deck) }))
      return { ...record, version: APP_VERSION, updatedAt: isoNow(), decks }
    },
    /** The revision a save starts from; hand it back to `markSaved` when the save succeeded. */
    beginSave(): number {
      return core.revision()
    },
    /** Marks the session saved at `path`; a change made while the save ran keeps it unsaved. */
    markSaved(path: string, revision: number = core.revision()): void {
      if (revision < core.sessionStart()) return
      state.currentFilePath.value = path
      if (revision === core.revision()) {
        state.isDirty.value = false
        history.markSnapshotClean()
      }
      void actionLog.action('PLAYLIST', 'Save playlist', path)
    },
  }
}

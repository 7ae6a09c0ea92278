// Undo and redo of the playlist store: snapshots of the session, and whether the session as it
// stands matches the last one saved.
import { computed, ref, toRaw } from 'vue'
import { actionLog } from '@/services/actionLog'
import { restoreSnapshot as restoreSession, sameSnapshot, takeSnapshot as snapshotOf, type Snapshot } from '@/stores/sessionSnapshot'
import { clearHistory, emptyHistory, pushCoalesced, pushStep, redoStep, undoStep } from '@/stores/undoHistory'
import type { Core } from './core'
import type { State } from './state'

export function createHistory(state: State, core: Core) {
  const history = emptyHistory<Snapshot>()
  const undoCount = ref(0)
  const redoCount = ref(0)
  let savedSnapshot: Snapshot | null = null

  function takeSnapshot(): Snapshot {
    return snapshotOf(toRaw(state.playlist.value), state.recordingStartTime.value, state.recordingEndTime.value)
  }

  function counted(): void {
    undoCount.value = history.undoStack.length
    redoCount.value = history.redoStack.length
  }

  function pushUndoSnapshot(): void {
    pushStep(history, takeSnapshot(), Date.now())
    counted()
  }

  function pushUndoCoalesced(key: string): void {
    pushCoalesced(history, key, Date.now(), takeSnapshot)
    counted()
  }

  function restoreSnapshot(snapshot: Snapshot): void {
    const restored = restoreSession(snapshot, toRaw(state.playlist.value).tracks)
    core.tellingOverlay(() => {
      state.playlist.value = restored.playlist
      state.recordingStartTime.value = restored.recordingStartTime
      state.recordingEndTime.value = restored.recordingEndTime
    })
    core.changed()
    state.isDirty.value = !sameSnapshot(snapshot, savedSnapshot)
  }

  function move(step: (current: Snapshot) => Snapshot | null, action: 'Undo' | 'Redo'): void {
    const snapshot = step(takeSnapshot())
    if (snapshot === null) return
    restoreSnapshot(snapshot)
    counted()
    const left = action === 'Undo' ? history.undoStack.length : history.redoStack.length
    void actionLog.action('PLAYLIST', action, 'Stack: ' + left)
  }

  return {
    canUndo: computed(() => undoCount.value > 0),
    canRedo: computed(() => redoCount.value > 0),
    takeSnapshot,
    pushUndoSnapshot,
    pushUndoCoalesced,
    undo: () => move((current) => undoStep(history, current), 'Undo'),
    redo: () => move((current) => redoStep(history, current), 'Redo'),
    /** Forgets every step; the session as it is now counts as clean, or, with `clean` false, as never saved. */
    resetHistory(clean = true): void {
      clearHistory(history)
      counted()
      savedSnapshot = clean ? takeSnapshot() : null
    },
    markSnapshotClean(): void {
      savedSnapshot = takeSnapshot()
    },
  }
}

export type History = ReturnType<typeof createHistory>

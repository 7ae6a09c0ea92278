// The undo and redo lists of whole-session snapshots, and when a quick edit merges into the step
// before it. Snapshots are opaque values here; the session store makes and restores them.

export const UNDO_LIMIT = 50
export const UNDO_COALESCE_MS = 1000

export interface UndoHistory<S = string> {
  undoStack: S[]
  redoStack: S[]
  lastSnapshotTime: number
  lastCoalesceKey: string | null
}

export function emptyHistory<S = string>(): UndoHistory<S> {
  return { undoStack: [], redoStack: [], lastSnapshotTime: 0, lastCoalesceKey: null }
}

/** A new step: the snapshot goes on the undo list (oldest dropped past the limit), redo empties. */
export function pushStep<S>(history: UndoHistory<S>, snapshot: S, now: number): void {
  history.undoStack.push(snapshot)
  if (history.undoStack.length > UNDO_LIMIT) history.undoStack.splice(0, history.undoStack.length - UNDO_LIMIT)
  history.redoStack.length = 0
  history.lastSnapshotTime = now
}

/**
 * Whether an edit under `key` needs a step of its own, rather than merging into the last step:
 * a different or empty key, or more than the merge window since the last step.
 */
export function needsStep<S>(history: UndoHistory<S>, key: string, now: number): boolean {
  return key === '' || key !== history.lastCoalesceKey || now - history.lastSnapshotTime > UNDO_COALESCE_MS
}

/** Records a merged edit under `key`; `takeSnapshot` runs only when a step is really pushed. */
export function pushCoalesced<S>(history: UndoHistory<S>, key: string, now: number, takeSnapshot: () => S): void {
  if (needsStep(history, key, now)) pushStep(history, takeSnapshot(), now)
  if (key !== '') history.lastCoalesceKey = key
}

/**
 * Ends merging: the next edit is a step of its own. Without this an edit right after an undo
 * would merge into the undone step, push nothing, and leave a redo list that no longer fits.
 */
export function restartMerging<S>(history: UndoHistory<S>): void {
  history.lastCoalesceKey = null
  history.lastSnapshotTime = 0
}

/** Moves back one step: answers the snapshot to restore, or null when there is none. */
export function undoStep<S>(history: UndoHistory<S>, current: S): S | null {
  const previous = history.undoStack.pop()
  if (previous === undefined) return null
  history.redoStack.push(current)
  restartMerging(history)
  return previous
}

/** Moves forward one step: answers the snapshot to restore, or null when there is none. */
export function redoStep<S>(history: UndoHistory<S>, current: S): S | null {
  const next = history.redoStack.pop()
  if (next === undefined) return null
  history.undoStack.push(current)
  restartMerging(history)
  return next
}

export function clearHistory<S>(history: UndoHistory<S>): void {
  history.undoStack.length = 0
  history.redoStack.length = 0
  restartMerging(history)
}

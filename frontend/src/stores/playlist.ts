// The DJ's session: the playlist with its plays, the recording window, undo and redo, the
// timeline and its replay. The only owner of the session; everything else calls its operations.
// The store is built from a few groups of operations over one shared state, each group small
// enough to read on its own.
import { defineStore } from 'pinia'
import { computed, reactive, ref, toRaw } from 'vue'
import { APP_VERSION, createEmptyPlaylist, createTrack } from '@/constants'
import { actionLog } from '@/services/actionLog'
import { createPlayingSender } from '@/services/playingBroadcast'
import { useConfigStore } from '@/stores/config'
import {
  deckTracks,
  playingKey,
  playingTrackList,
  renumberTracks,
  reorderChanges,
  sortByOrder,
  titleOf,
  toggleStep,
} from '@/stores/sessionRules'
import { REPLAY_TICK_MS, buildTrackEvents, playheadPercentOf, replayTick, shiftPlays, totalDurationOf } from '@/stores/timeline'
import { restoreSnapshot as restoreSession, sameSnapshot, takeSnapshot as snapshotOf, type Snapshot } from '@/stores/sessionSnapshot'
import { clearHistory, emptyHistory, pushCoalesced, pushStep, redoStep, undoStep } from '@/stores/undoHistory'
import type { Playlist, Track } from '@/types/records'
import { isoFromMs, isoNow } from '@/utils/time'

function createState() {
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

type State = ReturnType<typeof createState>

interface ReplayState {
  /** The playing flags as the session holds them apart from a running replay, put back when it ends. */
  realPlaying: Set<string>
  timer: ReturnType<typeof setInterval> | null
}

/** What every group of operations shares: the state, the revision, the overlay sender. */
function createCore(state: State) {
  const sender = createPlayingSender()
  // Counts every change of what a save writes, so a save can tell whether it saved the latest;
  // `sessionStart` is the revision at the last load or new playlist, older saves belong to another.
  let revision = 0
  let sessionStart = 0
  // Counts the renumberings of tracks already in the list. The sorted list depends on it and on the
  // list itself, not on every track's number: 2,000 tracked reads on each drag step cost more than
  // the sort.
  const renumbering = ref(0)

  function changed(): void {
    revision += 1
    state.isDirty.value = true
  }

  function touch(): void {
    state.playlist.value.updatedAt = isoNow()
    changed()
  }

  // Searched in the plain records, which is many times faster for long sets; the change is then
  // made through the reactive record so that views and snapshots follow it.
  function findTrack(trackId: string): Track | undefined {
    const track = toRaw(state.playlist.value).tracks.find((candidate) => candidate.id === trackId)
    return track === undefined ? undefined : reactive(track)
  }

  function setRecordingWindow(start: number | null, end: number | null): void {
    state.recordingStartTime.value = start
    state.recordingEndTime.value = end
    state.playlist.value.recordingStartTime = start
    state.playlist.value.recordingEndTime = end
  }

  function broadcastPlaying(): Promise<void> {
    const tracks = playingTrackList(toRaw(state.playlist.value).tracks, useConfigStore().decks)
    const sent = sender.send(tracks)
    sent.catch((reason: unknown) => console.error('Failed to broadcast playing tracks:', reason))
    return sent
  }

  /** Runs `change` and tells the overlay when it changed which tracks play. */
  function tellingOverlay(change: () => void): void {
    const before = playingKey(toRaw(state.playlist.value).tracks)
    change()
    if (playingKey(toRaw(state.playlist.value).tracks) !== before) void broadcastPlaying().catch(() => {})
  }

  return {
    changed,
    touch,
    findTrack,
    setRecordingWindow,
    broadcastPlaying,
    tellingOverlay,
    renumbered(): void {
      renumbering.value += 1
    },
    /** Read by what depends on the order of the tracks, so that a renumbering wakes it. */
    renumberings: () => renumbering.value,
    revision: () => revision,
    sessionStart: () => sessionStart,
    beginSession(): void {
      revision += 1
      sessionStart = revision
    },
  }
}

type Core = ReturnType<typeof createCore>

function createHistory(state: State, core: Core) {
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

type History = ReturnType<typeof createHistory>

// The optional fields a change may clear; clearing a required one would break the record.
const CLEARABLE_FIELDS = new Set<keyof Track>(['imageUrl', 'imageBase64', 'trackUrl'])

function createTrackOps(state: State, core: Core, history: History) {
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

function createPlayOps(state: State, core: Core, replay: ReplayState) {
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

type PlayOps = ReturnType<typeof createPlayOps>

function createRecordingOps(state: State, core: Core, replay: ReplayState) {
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
    clearPlayHistory(): void {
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

function createTimelineOps(state: State, core: Core, plays: PlayOps, replay: ReplayState) {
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

type TimelineOps = ReturnType<typeof createTimelineOps>

function createFileOps(state: State, core: Core, history: History, timeline: TimelineOps) {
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
    ...createRecordingOps(state, core, replay),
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
  }
})

export type PlaylistStore = ReturnType<typeof usePlaylistStore>

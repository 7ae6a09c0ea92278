// Keeps a copy of an unsaved session in the autosave file, so a session lost with the window can
// be recovered at the next start. Every write and delete of that file goes through one queue, in
// the order asked: a write that began before a save can then never land after the delete that
// the save asked for and leave a stale copy behind.
import { ref, watch, type WatchStopHandle } from 'vue'
import { actionLog } from '@/services/actionLog'
import { useBackend } from '@/services/backend'
import { errorText, isShellAvailable } from '@/services/bridge'
import { command, onEvent, shellFacility } from '@/services/commands'
import { tell, withdraw } from '@/session/notices'
import { useConfigStore } from '@/stores/config'
import { usePlaylistStore } from '@/stores/playlist'

const CATEGORY = 'AUTOSAVE'

type Stop = WatchStopHandle | (() => void)

/** One file, one queue: each job starts when the one before it has ended. */
function createQueue() {
  let tail: Promise<void> = Promise.resolve()
  return {
    enqueue(job: () => Promise<void>): Promise<void> {
      const run = tail.then(job)
      tail = run.catch(() => {})
      return run
    },
    idle: (): Promise<void> => tail,
  }
}

function interval(): number {
  return useConfigStore().autoSaveInterval
}

/** How soon a change to the live set (a play, the recording, the timeline) is written. */
export const LIVE_DELAY_MS = 2000

// The steps a live set is made of: lost with a crash, they cannot be made again as an edit can.
const LIVE_ACTIONS = new Set([
  'startPlaying',
  'stopPlaying',
  'toggleDeck',
  'startRecording',
  'confirmStopRecording',
  'clearPlayHistory',
  'shiftAllTracks',
  'setRecordingEndTime',
  'updateTrackTimestamps',
])

/**
 * Writes a change to the live set within LIVE_DELAY_MS rather than at the next interval; the
 * changes made meanwhile go into the same write, and a write that begins sooner takes them all.
 */
function createLiveWrites(performAutosave: () => Promise<void>) {
  let timer: ReturnType<typeof setTimeout> | null = null
  function cancel(): void {
    if (timer !== null) clearTimeout(timer)
    timer = null
  }
  return {
    /** Called as a write takes the session: every live change so far is in it. */
    cancel,
    follow(): Stop {
      const unsubscribe = usePlaylistStore().$onAction(({ name, after }) => {
        if (!LIVE_ACTIONS.has(name)) return
        after(() => {
          if (timer !== null || interval() <= 0) return
          timer = setTimeout(() => {
            timer = null
            void performAutosave()
          }, LIVE_DELAY_MS)
        })
      })
      return () => {
        unsubscribe()
        cancel()
      }
    },
  }
}

function createTimer(performAutosave: () => Promise<void>) {
  let timer: ReturnType<typeof setInterval> | null = null
  function stopAutosaveTimer(): void {
    if (timer !== null) clearInterval(timer)
    timer = null
  }
  function startAutosaveTimer(): void {
    stopAutosaveTimer()
    const seconds = interval()
    if (seconds <= 0) {
      void actionLog.info(CATEGORY, 'Autosave disabled')
      return
    }
    timer = setInterval(() => void performAutosave(), seconds * 1000)
    void actionLog.info(CATEGORY, `Autosave timer started (every ${seconds}s)`)
  }
  return { startAutosaveTimer, stopAutosaveTimer }
}

/**
 * Keeps the shell from closing the window at once while there are changes to write; when it
 * asks, the last changes are written (after any write under way) and the window let go.
 */
function guardClose(performAutosave: () => Promise<void>, idle: () => Promise<void>): Stop[] {
  let guarded: boolean | null = null
  const setGuard = (active: boolean) => {
    if (active === guarded) return
    guarded = active
    shellFacility('set_close_guard', { active }).catch((error: unknown) => console.warn('Failed to set the close guard:', error))
  }
  const finish = async () => {
    if (interval() > 0) await performAutosave()
    await idle()
    await shellFacility('close_ready', {}).catch((error: unknown) => console.error('Failed to let the window close:', error))
  }
  return [
    watch(() => usePlaylistStore().isDirty && interval() > 0, setGuard, { immediate: true }),
    onEvent('app:close-requested', () => void finish()),
  ]
}

export function createAutosaveController() {
  /** The moment of the last successful autosave, in milliseconds since the epoch. */
  const lastAutosaveTime = ref<number | null>(null)
  const queue = createQueue()
  let initialised = false
  // A write that is queued but not begun writes the session as it is when it begins, so one
  // such write serves every request made meanwhile.
  let waitingWrite: Promise<void> | null = null
  const stops: Stop[] = []
  const live = createLiveWrites(performAutosave)
  // A failing autosave is told once when it starts failing, not at every tick, and told again
  // when it works again: unnoticed, it loses the recovery of the next crash.
  let failing = false
  // An autosave the start could not read stays where it is, to be offered at the next start:
  // writing this session over it, or deleting it after a save, would lose the crashed set after
  // all. The file is asked after before each write or delete that would happen, so once the DJ
  // has moved it away this session is protected again. A failing question counts as the file
  // still being there.
  let unreadFileKept = false

  async function unreadFileStays(): Promise<boolean> {
    if (!unreadFileKept) return false
    try {
      if ((await command('has_autosave', {})) === true) return true
    } catch (error) {
      void actionLog.warning(CATEGORY, 'Failed to check autosave', errorText(error))
      return true
    }
    unreadFileKept = false
    void actionLog.info(CATEGORY, 'Autosave resumed: the unread autosave is gone')
    // The notice said this session was not autosaved; it no longer holds.
    withdraw('autosave-unread')
    tell('autosave-working', 'autosave.worksAgain')
    return false
  }

  async function writeNow(): Promise<void> {
    waitingWrite = null
    live.cancel()
    const session = usePlaylistStore()
    if (!session.isDirty) return
    if (await unreadFileStays()) return
    try {
      // The decks as configured, as a save writes them: a deck renamed since the load comes back
      // renamed after a crash.
      await useBackend().saveAutosave(session.getPlaylistForSave(), session.currentFilePath)
      lastAutosaveTime.value = Date.now()
      void actionLog.info(CATEGORY, 'Autosave completed')
      if (failing) {
        failing = false
        // Said on screen as well, where the failure was: a notice that just went away says nothing.
        withdraw('autosave-failing')
        tell('autosave-working', 'autosave.worksAgain')
      }
    } catch (error) {
      void actionLog.error(CATEGORY, 'Autosave failed', errorText(error))
      if (!failing) {
        withdraw('autosave-working')
        tell('autosave-failing', 'autosave.failing', { error: errorText(error) })
      }
      failing = true
    }
  }

  function performAutosave(): Promise<void> {
    if (!usePlaylistStore().isDirty) return Promise.resolve()
    waitingWrite ??= queue.enqueue(writeNow)
    return waitingWrite
  }

  /** After a save succeeded: the set is safe on disk, so a failing autosave no longer puts it at risk. */
  async function clearAutosave(): Promise<void> {
    // Told again if it fails once more, with changes the save does not hold.
    failing = false
    withdraw('autosave-failing')
    await queue.enqueue(async () => {
      if (await unreadFileStays()) return
      try {
        await useBackend().deleteAutosave()
        lastAutosaveTime.value = null
        void actionLog.info(CATEGORY, 'Autosave cleared after manual save')
      } catch (error) {
        void actionLog.warning(CATEGORY, 'Failed to clear autosave', errorText(error))
      }
    })
    // Changes made while the save ran are in no file now; the autosave must hold them again.
    if (initialised && interval() > 0) await performAutosave()
  }

  const timer = createTimer(performAutosave)

  function initAutosave(): void {
    if (initialised) return
    stops.push(
      watch(interval, (seconds) => (seconds > 0 ? timer.startAutosaveTimer() : timer.stopAutosaveTimer()), { immediate: true }),
      watch(
        () => usePlaylistStore().isDirty,
        (dirty) => {
          if (dirty && interval() > 0) void performAutosave()
        },
      ),
    )
    stops.push(live.follow())
    if (isShellAvailable()) stops.push(...guardClose(performAutosave, queue.idle))
    initialised = true
    void actionLog.info(CATEGORY, 'Autosave system initialized')
  }

  return {
    lastAutosaveTime,
    /** Writes and deletes nothing while the autosave file that the start could not read is there. */
    keepUnreadFile(): void {
      unreadFileKept = true
      void actionLog.warning(CATEGORY, 'Autosave held while the unread autosave file is in place')
    },
    initAutosave,
    performAutosave,
    clearAutosave,
    ...timer,
    /** Ends the timer, the watches and the close guard's subscription; for the page's end and tests. */
    disposeAutosave(): void {
      timer.stopAutosaveTimer()
      for (const stop of stops.splice(0)) stop()
      initialised = false
      unreadFileKept = false
    },
  }
}

export type AutosaveController = ReturnType<typeof createAutosaveController>

let shared: AutosaveController | null = null

/** The page's one autosave controller; every caller gets the same values. */
export function useAutosave(): AutosaveController {
  shared ??= createAutosaveController()
  return shared
}

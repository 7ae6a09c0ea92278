// The session's start: the remote-control bridge, which the frame starts when it is mounted, and
// the recovery of an autosaved session followed by the autosave, which the frame's start-up runs
// once the settings are in.
import { actionLog } from '@/services/actionLog'
import { useAutosave } from '@/session/autosave'
import { useBackend } from '@/services/backend'
import { errorText, isShellAvailable } from '@/services/bridge'
import { tell } from '@/session/notices'
import { useRemoteEvents } from '@/session/remoteEvents'
import { usePlaylistStore } from '@/stores/playlist'
import type { AutosaveData } from '@/types/records'

export interface SessionStartOptions {
  /**
   * Asked when an autosaved session was found: true recovers it, false discards it. It is asked
   * again while the answer could not be carried out, the question staying open in between.
   * Without an answer the session is recovered, which loses nothing.
   */
  chooseRecovery?: (data: AutosaveData) => Promise<boolean>
  /** Called once the answer has been carried out, to close the question. */
  recoveryEnded?: () => void
}

/**
 * Subscribes to the overlay clients' events and asks the server's status; answers the cleanup,
 * for the frame to call when the page goes away. Overlay clients are served from the start,
 * while the settings load and while the DJ answers the recovery question.
 */
export function startRemoteBridge(): () => void {
  if (!isShellAvailable()) return () => {}
  const remote = useRemoteEvents()
  void remote.setupListeners().catch((error: unknown) => console.error('[WS Events] Setup failed:', error))
  return remote.cleanup
}

// A discarded session must not be offered again at the next start: until its file is gone the
// question stays open and the autosave, which would write over it, does not start.
async function discard(): Promise<boolean> {
  try {
    await useBackend().deleteAutosave()
    return true
  } catch (error) {
    void actionLog.warning('AUTOSAVE', 'Failed to discard autosave', errorText(error))
    return false
  }
}

async function offerRecovery(options: SessionStartOptions): Promise<void> {
  let data: AutosaveData | null
  try {
    data = await useBackend().loadAutosave()
  } catch (error) {
    // The autosave must still start: the session about to be made is worth protecting too. The
    // back end has moved a damaged file aside first, and its text says under which name; a file it
    // could not open stays where it is, and the autosave must leave it be until it is gone. Either
    // way the DJ must not take the crashed set for lost.
    const why = errorText(error)
    void actionLog.warning('AUTOSAVE', 'Failed to load autosave', why)
    const keptAs = /; kept as (.+)$/.exec(why)?.[1]
    if (keptAs === undefined) {
      useAutosave().keepUnreadFile()
      tell('autosave-unread', 'autosave.keptInPlace')
    } else tell('autosave-unread', 'autosave.setAside', { name: keptAs })
    return
  }
  if (data === null) return
  const choose = options.chooseRecovery ?? (() => Promise.resolve(true))
  for (;;) {
    if (await choose(data)) {
      usePlaylistStore().recoverPlaylist(data.playlist, data.originalPath)
      void actionLog.info('AUTOSAVE', 'Recovered autosaved session')
      break
    }
    if (await discard()) break
  }
  options.recoveryEnded?.()
}

/** Offers the autosaved session, if any, then starts the autosave. */
export async function startSession(options: SessionStartOptions = {}): Promise<void> {
  await offerRecovery(options)
  useAutosave().initAutosave()
}

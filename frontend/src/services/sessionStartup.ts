// Starts the session's background services once the page is up: the remote-control bridge, and
// beside it the recovery of an autosaved session followed by the autosave. The frame calls this.
import { actionLog } from '@/services/actionLog'
import { useAutosave } from '@/services/autosave'
import { useBackend } from '@/services/backend'
import { errorText, isShellAvailable } from '@/services/bridge'
import { useRemoteEvents } from '@/services/remoteEvents'
import { usePlaylistStore } from '@/stores/playlist'
import type { AutosaveData } from '@/types/records'

export interface SessionStartOptions {
  /**
   * Asked when an autosaved session was found: true recovers it, false discards it. Without an
   * answer the session is recovered, which loses nothing.
   */
  chooseRecovery?: (data: AutosaveData) => Promise<boolean>
}

async function offerRecovery(chooseRecovery: (data: AutosaveData) => Promise<boolean>): Promise<void> {
  let data: AutosaveData | null
  try {
    data = await useBackend().loadAutosave()
  } catch (error) {
    // The autosave must still start: the session about to be made is worth protecting too.
    void actionLog.error('AUTOSAVE', 'Failed to load autosave', errorText(error))
    return
  }
  if (data === null) return
  if (await chooseRecovery(data)) {
    usePlaylistStore().recoverPlaylist(data.playlist, data.originalPath)
    void actionLog.info('AUTOSAVE', 'Recovered autosaved session')
  } else {
    await useBackend()
      .deleteAutosave()
      .catch((error: unknown) => actionLog.warning('AUTOSAVE', 'Failed to discard autosave', errorText(error)))
  }
}

/**
 * Answers the bridge's cleanup, for the frame to call when the page goes away. The bridge starts
 * at once, beside the recovery question: overlay clients are served while the DJ decides.
 */
export async function startSession(options: SessionStartOptions = {}): Promise<() => void> {
  let cleanup = () => {}
  if (isShellAvailable()) {
    const remote = useRemoteEvents()
    void remote.setupListeners().catch((error: unknown) => console.error('[WS Events] Setup failed:', error))
    cleanup = remote.cleanup
  }
  await offerRecovery(options.chooseRecovery ?? (() => Promise.resolve(true)))
  useAutosave().initAutosave()
  return cleanup
}

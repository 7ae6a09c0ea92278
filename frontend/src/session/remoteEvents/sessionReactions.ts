// What the remote commands about the whole session do: reset, recording, save, the decks asked for.
import { announce } from '@/composables/useAnnouncer'
import { i18n } from '@/i18n'
import { useAutosave } from '@/session/autosave'
import { tell, withdraw } from '@/session/notices'
import { errorText } from '@/services/bridge'
import { command } from '@/services/commands'
import { useConfigStore } from '@/stores/config'
import { usePlaylistStore } from '@/stores/playlist'
import { recordingStatus, sendDecks, sendSaveResult } from './broadcasts'
import type { Reactions } from './payload'

// Each reaction waits for one broadcast before sending the next, so they leave in this order;
// a failure of the first skips the second.
async function inOrder(first: () => Promise<unknown>, second: () => Promise<unknown>, done: string, failed: string): Promise<void> {
  try {
    await first()
    await second()
    console.log(done)
  } catch (error) {
    console.warn(failed, error)
  }
}

// A save asked for from the remote control is told in the window as well: the DJ at the decks
// must learn that the set is not on disk, and why.
async function remoteSave(): Promise<void> {
  const session = usePlaylistStore()
  const path = session.currentFilePath
  const report = (success: boolean, message: string | null) =>
    sendSaveResult(success, message).catch((error: unknown) => console.warn('[WS Event] Failed to broadcast save result:', error))
  if (!path) {
    console.warn('[WS Event] No file path, cannot save from Stream Deck')
    tell('remote-save', 'playlist.remoteSaveNoPath')
    await report(false, 'No file path')
    return
  }
  try {
    const revision = session.beginSave()
    await command('save_playlist', { playlist: session.getPlaylistForSave(), path })
    session.markSaved(path, revision)
  } catch (error) {
    console.error('[WS Event] Failed to save playlist:', error)
    tell('remote-save', 'playlist.remoteSaveFailed', { error: errorText(error) })
    await report(false, errorText(error))
    return
  }
  // A saved session needs no recovery copy; left on disk it would be offered at the next start.
  void useAutosave().clearAutosave()
  withdraw('remote-save')
  announce(i18n.global.t('playlist.saved'))
  console.log('[WS Event] Playlist saved to', path)
  // A result that cannot be broadcast leaves the file saved: it is no failed save.
  await report(true, null)
}

export function sessionReactions(): Reactions {
  const session = () => usePlaylistStore()
  const emptyPlaying = () => session().broadcastPlaying()
  return {
    'ws:reset-session': async () => {
      console.log('[WS Event] Reset session')
      session().clearPlayHistory()
      // The DJ at the decks did not ask for this: the recording must not vanish without a word.
      tell('remote-reset', 'remote.sessionReset')
      await inOrder(
        emptyPlaying,
        recordingStatus(false),
        '[WS Event] Broadcasted empty playing tracks after reset',
        '[WS Event] Failed to broadcast after reset:',
      )
    },
    'ws:start-recording': async () => {
      console.log('[WS Event] Start recording')
      session().startRecording()
      await inOrder(
        recordingStatus(true),
        emptyPlaying,
        '[WS Event] Recording started, broadcasted status',
        '[WS Event] Failed to broadcast recording status:',
      )
    },
    'ws:stop-recording': async () => {
      console.log('[WS Event] Stop recording')
      if (!session().isRecording) return
      session().requestStopRecording()
      session().confirmStopRecording()
      await inOrder(
        recordingStatus(false),
        emptyPlaying,
        '[WS Event] Recording stopped, broadcasted status',
        '[WS Event] Failed to broadcast recording status:',
      )
    },
    'ws:save-playlist': async () => {
      console.log('[WS Event] Save playlist')
      await remoteSave()
    },
    'ws:get-decks-config': async () => {
      console.log('[WS Event] Get decks config')
      try {
        console.log('[WS Event] Broadcasted decks config:', await sendDecks(useConfigStore().decks), 'decks')
      } catch (error) {
        console.error('Failed to broadcast decks config:', error)
      }
    },
  }
}

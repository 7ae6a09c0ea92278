// What the remote commands about the whole session do: reset, recording, save, the decks asked for.
import { useAutosave } from '@/session/autosave'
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

async function remoteSave(): Promise<void> {
  const session = usePlaylistStore()
  const path = session.currentFilePath
  if (!path) {
    console.warn('[WS Event] No file path, cannot save from Stream Deck')
    await sendSaveResult(false, 'No file path').catch((error: unknown) =>
      console.warn('[WS Event] Failed to broadcast save result:', error),
    )
    return
  }
  try {
    const revision = session.beginSave()
    await command('save_playlist', { playlist: session.getPlaylistForSave(), path })
    session.markSaved(path, revision)
    // A saved session needs no recovery copy; left on disk it would be offered at the next start.
    void useAutosave().clearAutosave()
    await sendSaveResult(true, null)
    console.log('[WS Event] Playlist saved to', path)
  } catch (error) {
    console.error('[WS Event] Failed to save playlist:', error)
    await sendSaveResult(false, errorText(error)).catch(() => {})
  }
}

export function sessionReactions(): Reactions {
  const session = () => usePlaylistStore()
  const emptyPlaying = () => session().broadcastPlaying()
  return {
    'ws:reset-session': async () => {
      console.log('[WS Event] Reset session')
      session().clearPlayHistory()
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

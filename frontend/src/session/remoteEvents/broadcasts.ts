// What the page broadcasts to overlay clients on its own: the decks, the style, the save result,
// the recording status, and the greeting a newly connected client gets.
import { command } from '@/services/commands'
import { useConfigStore } from '@/stores/config'
import { usePlaylistStore } from '@/stores/playlist'
import type { Deck, OverlayConfig } from '@/types/records'
import { buildDeckInfos } from './decks'
import { embedOverlayFonts } from './overlayFonts'

export async function sendSaveResult(success: boolean, message: string | null): Promise<void> {
  await command('broadcast_save_result', { success, message })
}

/** Sends the decks with their pictures; answers how many were sent. */
export async function sendDecks(decks: readonly Deck[]): Promise<number> {
  const infos = await buildDeckInfos(decks)
  await command('broadcast_decks_config', { decks: infos })
  return infos.length
}

export async function sendOverlay(overlay: OverlayConfig): Promise<void> {
  await command('broadcast_overlay_config', { payload: await embedOverlayFonts(overlay) })
}

/** A sender of the recording status, for a reaction to send in its turn. */
export function recordingStatus(isRecording: boolean) {
  return () => command('broadcast_recording_status', { isRecording })
}

export async function greetClient(): Promise<void> {
  try {
    await sendOverlay(useConfigStore().overlay)
    console.log('[WS Event] Broadcasted overlay config to new client')
  } catch (error) {
    console.warn('[WS Event] Failed to broadcast overlay config:', error)
  }
  try {
    await command('broadcast_recording_status', { isRecording: usePlaylistStore().isRecording })
    console.log('[WS Event] Broadcasted recording status to new client')
  } catch (error) {
    console.warn('[WS Event] Failed to broadcast recording status:', error)
  }
  // A page that loads mid-set (a scene refreshed, the streaming program restarted) shows the
  // tracks playing now; pages already showing them compare by identifier and leave them be.
  // Sent by the session's one ordered sender, so it cannot overtake a newer list.
  try {
    await usePlaylistStore().broadcastPlaying()
    console.log('[WS Event] Broadcasted playing tracks to new client')
  } catch (error) {
    console.warn('[WS Event] Failed to broadcast playing tracks:', error)
  }
}

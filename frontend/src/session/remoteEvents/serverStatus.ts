// The overlay server's status as the sidebar shows it: asked once at start-up, then followed
// through the server's events; a newly connected client is greeted.
import { command } from '@/services/commands'
import { useOverlayServerStore } from '@/stores/overlayServer'
import { greetClient } from './broadcasts'
import { countField, type Reactions } from './payload'

function applyStatus(ready: boolean, port: number | null, clients: number | null): void {
  useOverlayServerStore().applyStatus(ready, port, clients)
}

export function statusReactions(): Reactions {
  return {
    'ws:server-status': (payload) => {
      const port = countField(payload, 'port')
      console.log('[WS Event] Server ready on port:', port)
      applyStatus(true, port, countField(payload, 'connected_clients'))
    },
    'ws:client-connected': async (payload) => {
      applyStatus(false, null, countField(payload, 'client_count'))
      console.log('[WS Event] Client connected, total:', useOverlayServerStore().clientCount)
      await greetClient()
    },
    'ws:client-disconnected': (payload) => {
      applyStatus(false, null, countField(payload, 'client_count'))
      console.log('[WS Event] Client disconnected, remaining:', useOverlayServerStore().clientCount)
    },
  }
}

export async function askStatus(): Promise<void> {
  try {
    const status = await command('get_ws_status', {})
    if (status.ready) {
      applyStatus(true, status.port, status.connected_clients)
      console.log('[WS Events] Server already running on port:', status.port)
    }
  } catch (error) {
    console.error('[WS Events] Could not query ws status:', error)
  }
}

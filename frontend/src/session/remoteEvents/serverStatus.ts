// The overlay server's status as the sidebar shows it: asked once at start-up, then followed
// through the server's events; a newly connected client is greeted.
import { DEFAULT_OVERLAY_PORT, overlayAddress } from '@/constants'
import { command } from '@/services/commands'
import { tell } from '@/session/notices'
import { useOverlayServerStore } from '@/stores/overlayServer'
import { greetClient } from './broadcasts'
import { countField, type Reactions } from './payload'

// The server tries its own list of ports, whatever the settings name, and the first one is the
// port every browser source is set up with. Bound to another, it was taken (most often by a second
// copy of the program) and the scene waits on the wrong address: the DJ is told where to point it,
// once however often the status repeats.
function applyStatus(ready: boolean, port: number | null, clients: number | null): void {
  const server = useOverlayServerStore()
  const known = server.serverReady ? server.port : null
  server.applyStatus(ready, port, clients)
  if (ready && port !== null && port !== known && port !== DEFAULT_OVERLAY_PORT) {
    tell('overlay-port', 'remote.portMoved', { address: overlayAddress(port) })
  }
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

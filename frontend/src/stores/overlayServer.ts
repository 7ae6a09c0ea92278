// The overlay server's state as last heard from the shell: whether it runs, the port it bound and
// how many overlay clients it has. Only the remote-control bridge records into it; the sidebar
// and the overlay views read it.
import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import { DEFAULT_OVERLAY_PORT } from '@/constants'

export const useOverlayServerStore = defineStore('overlayServer', () => {
  const serverReady = ref(false)
  const port = ref(DEFAULT_OVERLAY_PORT)
  const clientCount = ref(0)

  /** Takes a report: a server once ready stays ready, and a missing number keeps the last one. */
  function applyStatus(ready: boolean, newPort: number | null, clients: number | null): void {
    if (ready) serverReady.value = true
    if (newPort !== null) port.value = newPort
    if (clients !== null) clientCount.value = clients
  }

  return {
    serverReady: computed(() => serverReady.value),
    port: computed(() => port.value),
    clientCount: computed(() => clientCount.value),
    applyStatus,
  }
})

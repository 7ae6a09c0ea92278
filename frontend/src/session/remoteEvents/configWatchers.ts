// Changes of the decks and of the overlay's style made in the page reach every client.
import { watch } from 'vue'
import { useConfigStore } from '@/stores/config'
import { sendDecks, sendOverlay } from './broadcasts'
import { forgetOverlayFonts } from './overlayFonts'

// Overlapping runs of one watcher keep their order, so the last change made is the last sent.
function orderedWatcher<T>(source: () => T, send: (value: T) => Promise<void>, failed: string): () => void {
  let chain: Promise<void> = Promise.resolve()
  return watch(
    source,
    (value) => {
      const sending = send(value)
      chain = chain.then(() => sending).catch((error: unknown) => console.warn(failed, error))
    },
    { deep: true },
  )
}

export function startConfigWatchers(): (() => void)[] {
  const config = useConfigStore()
  return [
    // A font imported (perhaps over one of the same file name) or deleted: fonts are read anew.
    watch(() => config.customFonts, forgetOverlayFonts),
    orderedWatcher(
      () => config.decks,
      async (decks) => console.log('[WS Event] Broadcasted updated decks config:', await sendDecks(decks), 'decks'),
      '[WS Events] Failed to broadcast decks config change:',
    ),
    orderedWatcher(
      () => config.overlay,
      async (overlay) => {
        await sendOverlay(overlay)
        console.log('[WS Event] Broadcasted updated overlay config')
      },
      '[WS Events] Failed to broadcast config change:',
    ),
  ]
}

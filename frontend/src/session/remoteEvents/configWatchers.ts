// Changes of the decks and of the overlay's style made in the page reach every client, and so do
// corrections of what the overlay shows of a playing track (its title, artist, picture, link, the
// name of its deck).
import { watch } from 'vue'
import { useConfigStore } from '@/stores/config'
import { usePlaylistStore } from '@/stores/playlist'
import { playingTrackList } from '@/stores/sessionRules'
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

/** How long the fields of a playing track rest before the overlay is sent them: a title being typed goes once. */
export const PLAYING_EDIT_PAUSE_MS = 300

// A play started or stopped is sent at once by the session; what is left are edits of the tracks
// that play. The fields the overlay shows are read on each of them (the decks' names are the
// decks' watcher's), but the list goes only once the edits pause, and only when it differs from
// the one the overlay was last sent.
function followPlayingTracks(): () => void {
  const session = usePlaylistStore()
  let timer: ReturnType<typeof setTimeout> | null = null
  const stop = watch(
    () => playingTrackList(session.playingTracks, []),
    () => {
      if (timer !== null) clearTimeout(timer)
      timer = setTimeout(() => {
        timer = null
        void session.broadcastPlayingIfChanged().catch(() => {})
      }, PLAYING_EDIT_PAUSE_MS)
    },
  )
  return () => {
    stop()
    if (timer !== null) clearTimeout(timer)
  }
}

export function startConfigWatchers(): (() => void)[] {
  const config = useConfigStore()
  return [
    // A font imported (perhaps over one of the same file name) or deleted: fonts are read anew.
    watch(() => config.customFonts, forgetOverlayFonts),
    followPlayingTracks(),
    orderedWatcher(
      () => config.decks,
      async (decks) => {
        console.log('[WS Event] Broadcasted updated decks config:', await sendDecks(decks), 'decks')
        // A deck renamed while its tracks play: the overlay names their deck anew right after.
        await usePlaylistStore().broadcastPlayingIfChanged()
      },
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

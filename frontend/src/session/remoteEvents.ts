// The page's side of the overlay server: remote commands from overlay clients change the session
// through the session store, requests are answered with broadcasts, and every client is kept up
// to date with the decks and the overlay's style. Also records the server status the sidebar shows.
import { watch } from 'vue'
import { useAutosave } from '@/session/autosave'
import { errorText, type Unlisten } from '@/services/bridge'
import { command, onEvent, type EventName } from '@/services/commands'
import { DECK_TYPE_IMAGES } from '@/constants'
import { useConfigStore } from '@/stores/config'
import { useOverlayServerStore } from '@/stores/overlayServer'
import { usePlaylistStore } from '@/stores/playlist'
import { deckCandidates } from '@/stores/sessionRules'
import type { Deck, DeckCandidates, DeckInfo, OverlayConfig } from '@/types/records'

// One fetch per picture for the whole page; a failed one is forgotten so the next list retries.
const pictureCache = new Map<string, Promise<string | null>>()

function base64Of(bytes: Uint8Array): string {
  let binary = ''
  for (let at = 0; at < bytes.length; at += 0x8000) binary += String.fromCharCode(...bytes.subarray(at, at + 0x8000))
  return btoa(binary)
}

// The shell answers its index page for a path it does not hold, so only a successful answer
// with an image type is a picture.
async function fetchPicture(address: string): Promise<string | null> {
  const response = await fetch(address)
  const type = response.headers.get('content-type') ?? ''
  if (!response.ok || !type.toLowerCase().startsWith('image/')) throw new Error(`not a picture: ${response.status} ${type}`)
  return `data:${type};base64,${base64Of(new Uint8Array(await response.arrayBuffer()))}`
}

export function fetchAsDataUrl(address: string): Promise<string | null> {
  let cached = pictureCache.get(address)
  if (cached === undefined) {
    cached = fetchPicture(address).catch((error: unknown) => {
      console.warn('[WS Events] Could not fetch picture', address, error)
      pictureCache.delete(address)
      return null
    })
    pictureCache.set(address, cached)
  }
  return cached
}

export function buildDeckInfos(decks: readonly Deck[]): Promise<DeckInfo[]> {
  return Promise.all(
    decks.map(async (deck) => {
      const picture = DECK_TYPE_IMAGES[deck.type]
      return { id: deck.id, name: deck.name, type: deck.type, image: picture === undefined ? null : await fetchAsDataUrl(picture) }
    }),
  )
}

export function buildDeckCandidates(deckId: string): DeckCandidates {
  return deckCandidates(deckId, usePlaylistStore().getTracksByDeck(deckId))
}

const FONT_SETTINGS = ['fontFamily', 'titleFontFamily', 'artistFontFamily'] as const

export async function embedOverlayFonts(overlay: OverlayConfig): Promise<OverlayConfig & { customFonts: Record<string, string> }> {
  const customFonts: Record<string, string> = {}
  for (const setting of FONT_SETTINGS) {
    const value = overlay[setting]
    if (!value.startsWith('custom:')) continue
    const filename = value.slice('custom:'.length)
    if (filename in customFonts) continue
    try {
      customFonts[filename] = await command('get_font_base64', { filename })
    } catch (error) {
      console.error('[WS Events] Failed to load font base64 for ' + filename + ':', error)
    }
  }
  return { ...overlay, customFonts }
}

function text(payload: unknown, key: string): string | null {
  const value = payload !== null && typeof payload === 'object' ? (payload as Record<string, unknown>)[key] : undefined
  return typeof value === 'string' ? value : null
}

function count(payload: unknown, key: string): number | null {
  const value = payload !== null && typeof payload === 'object' ? (payload as Record<string, unknown>)[key] : undefined
  return typeof value === 'number' && Number.isInteger(value) && value >= 0 ? value : null
}

function applyStatus(ready: boolean, port: number | null, clients: number | null): void {
  useOverlayServerStore().applyStatus(ready, port, clients)
}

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

async function sendSaveResult(success: boolean, message: string | null): Promise<void> {
  await command('broadcast_save_result', { success, message })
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

async function sendDecks(decks: readonly Deck[]): Promise<number> {
  const infos = await buildDeckInfos(decks)
  await command('broadcast_decks_config', { decks: infos })
  return infos.length
}

async function sendOverlay(overlay: OverlayConfig): Promise<void> {
  await command('broadcast_overlay_config', { payload: await embedOverlayFonts(overlay) })
}

async function greetClient(): Promise<void> {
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

function recordingStatus(isRecording: boolean) {
  return () => command('broadcast_recording_status', { isRecording })
}

type Reaction = (payload: unknown) => void | Promise<void>

// What each remote command does, in the order of subscription; a payload without its key is ignored.
function deckReactions(): Partial<Record<EventName, Reaction>> {
  const session = () => usePlaylistStore()
  return {
    'ws:toggle-deck': (payload) => {
      const deckId = text(payload, 'deck_id')
      console.log('[WS Event] Toggle deck:', deckId)
      if (deckId !== null) session().toggleDeck(deckId)
    },
    'ws:get-deck-candidates': async (payload) => {
      const deckId = text(payload, 'deck_id')
      console.log('[WS Event] Get deck candidates:', deckId)
      if (deckId === null) return
      await command('broadcast_deck_candidates', { candidates: buildDeckCandidates(deckId) }).catch((error: unknown) =>
        console.error('Failed to broadcast deck candidates:', error),
      )
    },
    'ws:play-track': (payload) => {
      const trackId = text(payload, 'track_id')
      console.log('[WS Event] Play track:', trackId)
      if (trackId !== null) session().startPlaying(trackId)
    },
    'ws:stop-deck': (payload) => {
      const deckId = text(payload, 'deck_id')
      console.log('[WS Event] Stop deck:', deckId)
      const playing =
        deckId === null
          ? undefined
          : session()
              .getTracksByDeck(deckId)
              .find((track) => track.isPlaying)
      if (playing !== undefined) session().stopPlaying(playing.id)
    },
  }
}

function sessionReactions(): Partial<Record<EventName, Reaction>> {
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

function statusReactions(): Partial<Record<EventName, Reaction>> {
  return {
    'ws:server-status': (payload) => {
      const port = count(payload, 'port')
      console.log('[WS Event] Server ready on port:', port)
      applyStatus(true, port, count(payload, 'connected_clients'))
    },
    'ws:client-connected': async (payload) => {
      applyStatus(false, null, count(payload, 'client_count'))
      console.log('[WS Event] Client connected, total:', useOverlayServerStore().clientCount)
      await greetClient()
    },
    'ws:client-disconnected': (payload) => {
      applyStatus(false, null, count(payload, 'client_count'))
      console.log('[WS Event] Client disconnected, remaining:', useOverlayServerStore().clientCount)
    },
  }
}

async function askStatus(): Promise<void> {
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

function startWatchers(): (() => void)[] {
  const config = useConfigStore()
  return [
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

export function useRemoteEvents() {
  const subscriptions: (Unlisten | (() => void))[] = []
  const reactions = { ...deckReactions(), ...sessionReactions(), ...statusReactions() }

  async function setupListeners(): Promise<void> {
    for (const [name, react] of Object.entries(reactions) as [EventName, Reaction][]) {
      subscriptions.push(onEvent(name, (payload) => void react(payload)))
    }
    await askStatus()
    subscriptions.push(...startWatchers())
    console.log('[WS Events] Listeners setup complete')
  }

  function cleanup(): void {
    for (const stop of subscriptions.splice(0)) stop()
    console.log('[WS Events] Listeners cleaned up')
  }

  return { setupListeners, cleanup }
}

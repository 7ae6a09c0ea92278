// The views' way to the back end's file commands, the file dialogs and the one load the page does
// itself, from a web address. Failures are written to the console with a short prefix and passed
// on unchanged, so that each view decides what the user sees. In a plain browser the page still
// runs: these operations then answer defaults instead of failing.
import { defaultConfig } from '@/constants'
import { isShellAvailable, SHELL_UNAVAILABLE_TEXT } from '@/services/bridge'
import { command, commandWithJson } from '@/services/commands'
import { autosaveParts, writeParts } from '@/services/autosaveText'
import { JSON_FILTERS, openFileDialog, saveFileDialog, showAlert } from '@/services/dialogs'
import type { AutosaveData, Config, Playlist, ValidatedPlaylist, ValidationResult } from '@/types/records'

export { isShellAvailable }

export interface LoadedPlaylist {
  playlist: Playlist
  path: string
}

const SAVE_ONLY_IN_APP = "L'enregistrement des playlists n'est disponible que dans l'application de bureau."
const LOAD_ONLY_IN_APP = "Le chargement des playlists n'est disponible que dans l'application de bureau."

/** Runs one command-backed step; a failure is written with its prefix and passed on unchanged. */
async function reported<T>(failureText: string, work: () => Promise<T>): Promise<T> {
  try {
    return await work()
  } catch (error) {
    console.error(failureText, error)
    throw error
  }
}

function shellMissing(): Promise<never> {
  return Promise.reject(new Error(SHELL_UNAVAILABLE_TEXT))
}

async function savePlaylist(playlist: Playlist, path?: string | null): Promise<string | null> {
  const inShell = isShellAvailable()
  console.log('Saving playlist, desktop shell available:', inShell)
  if (!inShell) {
    console.warn('Saving a playlist needs the desktop application')
    await showAlert(SAVE_ONLY_IN_APP)
    return null
  }
  return reported('Failed to save playlist:', async () => {
    const target =
      path != null && path !== ''
        ? path
        : await saveFileDialog({ defaultPath: `${playlist.name || 'playlist'}.json`, filters: [...JSON_FILTERS] })
    if (target === null) return null
    await command('save_playlist', { playlist, path: target })
    console.log('Playlist saved to:', target)
    return target
  })
}

async function loadPlaylist(): Promise<LoadedPlaylist | null> {
  if (!isShellAvailable()) {
    console.warn('Opening a playlist needs the desktop application')
    await showAlert(LOAD_ONLY_IN_APP)
    return null
  }
  return reported('Failed to load playlist:', async () => {
    const path = await openFileDialog({ filters: [...JSON_FILTERS] })
    if (path === null) return null
    const playlist = await command('load_playlist', { path })
    console.log('Playlist loaded from:', path)
    return { playlist, path }
  })
}

function loadPlaylistFromPath(path: string): Promise<Playlist> {
  if (!isShellAvailable()) return shellMissing()
  return reported('Failed to load playlist from path:', () => command('load_playlist', { path }))
}

function loadPlaylistValidated(path: string): Promise<ValidatedPlaylist> {
  if (!isShellAvailable()) return shellMissing()
  return reported('Failed to load playlist with validation:', async () => {
    const result = await command('load_playlist_validated', { path })
    const { isValid, errors, warnings } = result.validation
    console.log('Playlist loaded with validation:', {
      path,
      isValid,
      errors: errors.length,
      warnings: warnings.length,
    })
    return result
  })
}

function validatePlaylistJson(json: string): Promise<ValidationResult> {
  if (!isShellAvailable()) return shellMissing()
  return reported('Failed to validate playlist:', () => command('validate_playlist_json', { json }))
}

export const URL_LOAD_TIMEOUT_MS = 15_000

function isNonEmptyText(value: unknown): value is string {
  return typeof value === 'string' && value !== ''
}

// What the session reads of every track without checking: a track missing one of these would
// break the editor, the recording and the saving of the session later, far from its cause.
function isSessionTrack(value: unknown): boolean {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return false
  const track = value as Record<string, unknown>
  return (
    isNonEmptyText(track.id) &&
    typeof track.deckId === 'string' &&
    typeof track.order === 'number' &&
    Number.isFinite(track.order) &&
    typeof track.isPlaying === 'boolean' &&
    Array.isArray(track.playHistory)
  )
}

// `decks` is optional: null reads as absent, and anything else must be a list of decks, or the
// session would take it and fail half-way through replacing itself.
function hasValidDecks(doc: Record<string, unknown>): boolean {
  if (doc.decks === undefined || doc.decks === null) return true
  return Array.isArray(doc.decks) && doc.decks.every((deck) => deck !== null && typeof deck === 'object' && !Array.isArray(deck))
}

function isPlaylistDocument(value: unknown): value is Playlist {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return false
  const doc = value as Record<string, unknown>
  const hasId = doc.id !== undefined && doc.id !== null && doc.id !== ''
  return hasId && 'name' in doc && Array.isArray(doc.tracks) && doc.tracks.every(isSessionTrack) && hasValidDecks(doc)
}

// The session must never hold what the back end refuses to save: a set it cannot read would make
// every later save and autosave fail, losing the whole set being played. So the back end reads
// the set with its own strict reader first, in the form the page will later send it (parsed and
// written again, as every command's arguments are). A plain browser has no back end and saves
// nothing, so there the checks above are all.
async function judgedByBackEnd(playlist: Playlist): Promise<void> {
  if (!isShellAvailable()) return
  try {
    await validatePlaylistJson(JSON.stringify(playlist))
  } catch {
    throw new Error('Invalid playlist format')
  }
}

/** The most text a playlist address may answer: far beyond any set, far below what hurts the page. */
export const URL_LOAD_MAX_BYTES = 64 * 1024 * 1024

/** An address whose answer passed `URL_LOAD_MAX_BYTES`; the read stopped there. */
export class PlaylistTooLargeError extends Error {
  constructor() {
    super(`Playlist too large (more than ${URL_LOAD_MAX_BYTES / (1024 * 1024)} MiB)`)
    this.name = 'PlaylistTooLargeError'
  }
}

/** Rejects with an AbortError once the signal fires, so a stalled body cannot outlast the time-out. */
function untilAborted(signal: AbortSignal): Promise<never> {
  return new Promise((_, reject) => {
    signal.addEventListener('abort', () => reject(signal.reason), { once: true })
  })
}

// The body is read chunk by chunk and counted as it arrives: `response.json()` would take a
// compressed answer of a gigabyte whole, holding the page's thread until it ends or the web
// process runs out of memory, and an abort timer cannot fire while the thread is held.
async function readBodyText(response: Response, aborted: Promise<never>): Promise<string> {
  if (Number(response.headers.get('Content-Length')) > URL_LOAD_MAX_BYTES) throw new PlaylistTooLargeError()
  if (response.body === null) return ''
  const reader = response.body.getReader()
  const chunks: Uint8Array[] = []
  let size = 0
  try {
    for (;;) {
      const { done, value } = await Promise.race([reader.read(), aborted])
      if (done) break
      size += value.byteLength
      if (size > URL_LOAD_MAX_BYTES) throw new PlaylistTooLargeError()
      chunks.push(value)
    }
  } catch (error) {
    reader.cancel().catch(() => undefined)
    throw error
  }
  const bytes = new Uint8Array(size)
  let at = 0
  for (const chunk of chunks) {
    bytes.set(chunk, at)
    at += chunk.byteLength
  }
  return new TextDecoder().decode(bytes)
}

async function fetchPlaylistDocument(url: URL): Promise<Playlist> {
  const controller = new AbortController()
  const timer = setTimeout(() => controller.abort(new DOMException('The request timed out', 'AbortError')), URL_LOAD_TIMEOUT_MS)
  const aborted = untilAborted(controller.signal)
  aborted.catch(() => undefined)
  try {
    const response = await Promise.race([fetch(url, { method: 'GET', signal: controller.signal }), aborted])
    if (response.status < 200 || response.status > 299) throw new Error(`HTTP error: ${response.status}`)
    const body: unknown = JSON.parse(await readBodyText(response, aborted))
    if (!isPlaylistDocument(body)) throw new Error('Invalid playlist format')
    if (body.decks === null) delete body.decks
    await judgedByBackEnd(body)
    return body
  } catch (error) {
    console.error('Failed to load playlist from URL:', error)
    throw error
  } finally {
    clearTimeout(timer)
    // A body left unread (a status error, a time-out) would hold its connection open.
    if (controller.signal.aborted === false) controller.abort()
  }
}

/**
 * A playlist document from an http or https address, as received. It is answered without a
 * path: an address is not a file the session could later be saved to.
 */
async function loadPlaylistFromUrl(text: string): Promise<Playlist> {
  const url = new URL(text)
  if (url.protocol !== 'http:' && url.protocol !== 'https:') {
    throw new Error('Only HTTP and HTTPS URLs are supported')
  }
  return fetchPlaylistDocument(url)
}

async function saveConfig(config: Config): Promise<void> {
  if (!isShellAvailable()) {
    console.warn('Configuration not saved: the desktop shell is not available')
    return
  }
  await reported('Failed to save config:', () => command('save_config', { config }))
  console.log('Config saved')
}

async function loadConfig(): Promise<Config> {
  if (!isShellAvailable()) {
    console.warn('Desktop shell not available: using the default configuration')
    return defaultConfig()
  }
  const config = await reported('Failed to load config:', () => command('load_config', {}))
  console.log('Config loaded:', config)
  return config
}

async function processImage(imageData: string): Promise<string> {
  if (!isShellAvailable()) return imageData
  return reported('Failed to process image:', () => command('process_image', { imageData }))
}

async function saveAutosave(playlist: Playlist, originalPath: string | null): Promise<void> {
  if (!isShellAvailable()) {
    console.warn('Autosave skipped: the desktop shell is not available')
    return
  }
  // Taken now, written out in slices: the autosave holds the session as it is at this call.
  const parts = autosaveParts(playlist, originalPath)
  await reported('Failed to save autosave:', async () => commandWithJson('save_autosave', await writeParts(parts)))
  console.log('Autosave completed')
}

async function loadAutosave(): Promise<AutosaveData | null> {
  if (!isShellAvailable()) return null
  const data = await reported('Failed to load autosave:', () => command('load_autosave', {}))
  if (data !== null) console.log('Autosave loaded:', { savedAt: data.savedAt, originalPath: data.originalPath })
  return data
}

async function deleteAutosave(): Promise<void> {
  if (!isShellAvailable()) return
  await reported('Failed to delete autosave:', () => command('delete_autosave', {}))
  console.log('Autosave deleted')
}

async function hasAutosave(): Promise<boolean> {
  if (!isShellAvailable()) return false
  try {
    return (await command('has_autosave', {})) === true
  } catch (error) {
    console.error('Failed to check autosave:', error)
    return false
  }
}

const operations = Object.freeze({
  savePlaylist,
  loadPlaylist,
  loadPlaylistFromPath,
  loadPlaylistValidated,
  validatePlaylistJson,
  loadPlaylistFromUrl,
  saveConfig,
  loadConfig,
  processImage,
  saveAutosave,
  loadAutosave,
  deleteAutosave,
  hasAutosave,
})

export type Backend = typeof operations

/** The same stateless operations for every caller. */
export function useBackend(): Backend {
  return operations
}

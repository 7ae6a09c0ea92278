// The one typed map of every name the page sends to the shell: the back end's commands, the
// shell's own facilities, and the events the shell delivers. No other module spells these names;
// the rest of the page calls `command`, `shellFacility` and `onEvent` below (or services built
// on them).
import { invoke, invokeJson, listen, type Unlisten } from '@/services/bridge'
import type {
  AutosaveData,
  Config,
  DeckCandidates,
  DeckInfo,
  FontInfo,
  Playlist,
  PlayingTrack,
  ValidatedPlaylist,
  ValidationResult,
  WsStatus,
} from '@/types/records'

type NoArgs = Record<string, never>

/** Back-end commands: arguments (camelCase keys) and answer. */
export interface CommandMap {
  log_info: { args: { category: string; message: string; details: string | null }; answer: null }
  log_warning: { args: { category: string; message: string; details: string | null }; answer: null }
  log_error: { args: { category: string; message: string; details: string | null }; answer: null }
  log_action: { args: { category: string; action: string; details: string | null }; answer: null }
  get_log_path: { args: NoArgs; answer: string }
  get_ws_status: { args: NoArgs; answer: WsStatus }
  broadcast_overlay_config: { args: { payload: unknown }; answer: null }
  broadcast_playing_update: { args: { tracks: PlayingTrack[] }; answer: null }
  broadcast_deck_candidates: { args: { candidates: DeckCandidates }; answer: null }
  broadcast_decks_config: { args: { decks: DeckInfo[] }; answer: null }
  broadcast_recording_status: { args: { isRecording: boolean }; answer: null }
  broadcast_save_result: { args: { success: boolean; message: string | null }; answer: null }
  load_config: { args: NoArgs; answer: Config }
  save_config: { args: { config: Config }; answer: null }
  load_playlist: { args: { path: string }; answer: Playlist }
  save_playlist: { args: { playlist: Playlist; path: string }; answer: null }
  list_recent_playlists: { args: { paths: string[] }; answer: [string, string][] }
  validate_playlist_json: { args: { json: string }; answer: ValidationResult }
  load_playlist_validated: { args: { path: string }; answer: ValidatedPlaylist }
  save_autosave: { args: { playlist: Playlist; originalPath: string | null }; answer: null }
  load_autosave: { args: NoArgs; answer: AutosaveData | null }
  delete_autosave: { args: NoArgs; answer: null }
  has_autosave: { args: NoArgs; answer: boolean }
  list_fonts: { args: NoArgs; answer: FontInfo[] }
  import_font: { args: { sourcePath: string }; answer: FontInfo }
  delete_font: { args: { filename: string }; answer: null }
  get_fonts_path: { args: NoArgs; answer: string }
  get_font_base64: { args: { filename: string }; answer: string }
  process_image: { args: { imageData: string }; answer: string }
}

export type CommandName = keyof CommandMap

export interface FileFilter {
  name: string
  extensions: string[]
}

/** The shell's own facilities, answered by the shell itself rather than the back end. */
export interface ShellFacilityMap {
  dialog_open: { args: { multiple?: boolean; filters?: FileFilter[]; defaultPath?: string }; answer: string | string[] | null }
  dialog_save: { args: { defaultPath?: string; filters?: FileFilter[] }; answer: string | null }
  dialog_message: { args: { message: string; title?: string; kind?: 'info' | 'warning' | 'error' }; answer: null }
  dialog_confirm: { args: { message: string; title?: string }; answer: boolean }
  open_url: { args: { url: string }; answer: null }
  /** While active, closing the window first emits "app:close-requested" and waits (at most
   * 2 s) for `close_ready`, so the page can write its last changes. */
  set_close_guard: { args: { active: boolean }; answer: null }
  close_ready: { args: NoArgs; answer: null }
}

export type ShellFacilityName = keyof ShellFacilityMap

/** Events the shell delivers to the page, with their payloads. */
export interface EventMap {
  'ws:toggle-deck': { deck_id: string }
  'ws:get-deck-candidates': { deck_id: string }
  'ws:stop-deck': { deck_id: string }
  'ws:play-track': { track_id: string }
  'ws:server-status': { connected_clients: number; port: number }
  'ws:client-connected': { client_count: number }
  'ws:client-disconnected': { client_count: number }
  'ws:get-decks-config': Record<string, never>
  'ws:reset-session': Record<string, never>
  'ws:start-recording': Record<string, never>
  'ws:stop-recording': Record<string, never>
  'ws:save-playlist': Record<string, never>
  'app:close-requested': Record<string, never>
}

export type EventName = keyof EventMap

/** Calls a back-end command; rejects with a CommandError holding the back end's text. */
export function command<K extends CommandName>(name: K, args: CommandMap[K]['args']): Promise<CommandMap[K]['answer']> {
  return invoke<CommandMap[K]['answer']>(name, args)
}

/** As `command`, with the arguments already written as JSON text (of `CommandMap[K]['args']`), whole or in pieces. */
export function commandWithJson<K extends CommandName>(name: K, argsJson: string | readonly string[]): Promise<CommandMap[K]['answer']> {
  return invokeJson<CommandMap[K]['answer']>(name, argsJson)
}

/** Calls one of the shell's own facilities (dialogs, message boxes, the opener). */
export function shellFacility<K extends ShellFacilityName>(
  name: K,
  args: ShellFacilityMap[K]['args'],
): Promise<ShellFacilityMap[K]['answer']> {
  return invoke<ShellFacilityMap[K]['answer']>(name, args)
}

/** Subscribes to a shell event; the answer ends the subscription. */
export function onEvent<K extends EventName>(name: K, callback: (payload: EventMap[K]) => void): Unlisten {
  return listen(name, (payload) => callback(payload as EventMap[K]))
}

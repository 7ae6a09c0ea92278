// What the window tells the DJ without being asked, and keeps in view until it is read or no
// longer holds: an autosave or settings file that could not be read at start, an autosave that
// keeps failing (and that it works again), a save that a remote control asked for and that failed,
// a session a remote control cleared, an overlay server that had to listen on another port than the
// usual one. Each is said once to a screen reader as
// it appears; the frame draws the list.
//
//   tell('autosave-failing', 'autosave.failing', { error })   // shown, replacing one of its kind
//   withdraw('autosave-failing')                               // gone once it no longer holds
import { readonly, ref } from 'vue'
import { announce } from '@/composables/useAnnouncer'
import { i18n } from '@/i18n'

export type NoticeKind =
  'autosave-unread' | 'autosave-failing' | 'autosave-working' | 'remote-save' | 'settings-unread' | 'remote-reset' | 'overlay-port'

export type NoticeText =
  | 'autosave.setAside'
  | 'autosave.keptInPlace'
  | 'autosave.failing'
  | 'autosave.worksAgain'
  | 'autosave.settingsUnread'
  | 'playlist.remoteSaveFailed'
  | 'playlist.remoteSaveNoPath'
  | 'remote.sessionReset'
  | 'remote.portMoved'

export interface Notice {
  id: number
  kind: NoticeKind
  text: NoticeText
  params: Record<string, string>
}

const shown = ref<Notice[]>([])
let serial = 0

export const notices = readonly(shown)

/** Shows a notice in place of any of its kind, and says it. */
export function tell(kind: NoticeKind, text: NoticeText, params: Record<string, string> = {}): void {
  const notice = { id: ++serial, kind, text, params }
  const at = shown.value.findIndex((entry) => entry.kind === kind)
  if (at < 0) shown.value.push(notice)
  else shown.value.splice(at, 1, notice)
  announce(i18n.global.t(text, params))
}

/** Removes the notice of this kind; answers whether one was shown. */
export function withdraw(kind: NoticeKind): boolean {
  const at = shown.value.findIndex((entry) => entry.kind === kind)
  if (at >= 0) shown.value.splice(at, 1)
  return at >= 0
}

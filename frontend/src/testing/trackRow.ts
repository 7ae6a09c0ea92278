// A track row as the playlist editor draws it, for the tests of the row and of the dialogs it opens.
import { beforeEach } from 'vitest'
import { useConfigStore } from '@/stores/config'
import { usePlaylistStore } from '@/stores/playlist'
import TrackItem from '@/components/track/TrackItem.vue'
import type { Track } from '@/types/records'
import { useFakeShell, type FakeShell } from './fakeShell'
import { sampleConfig } from './fixtures'
import { freshPinia, mountView } from './mountView'

/** The fake shell, answering the logging and broadcasts that every edit of a track makes. */
export function useTrackRowShell(): FakeShell {
  const shell = useFakeShell()
  beforeEach(() => {
    shell.answerNull('log_action', 'log_info', 'broadcast_playing_update', 'broadcast_decks_config')
  })
  return shell
}

/** A row for the session's only track, kept in step with the session as the editor does. */
export function mountRow(track: Partial<Track> = {}, readonly = false) {
  const pinia = freshPinia()
  useConfigStore().loadConfig(sampleConfig())
  const session = usePlaylistStore()
  const id = session.addTrack('deck-1').id
  session.updateTrack(id, { title: 'Night Drive', ...track })
  const current = () => session.playlist.tracks[0]!
  const wrapper = mountView(TrackItem, { props: { track: current(), readonly } }, pinia)
  return { wrapper, session, current }
}

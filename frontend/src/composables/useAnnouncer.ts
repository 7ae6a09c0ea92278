// What a screen reader hears without the focus going there: plays and stops, the recording's start
// and end, save results and the overlay's connection. The frame's one polite live region reads
// out `announcements`; what is said in one turn is said together, a recording's end with the
// plays it ended.
//
//   announce(t('playlist.saved'))          // from anywhere in the page
//   useSessionAnnouncements()              // once, in the frame: the session's plays and recording
import { readonly, ref, watch } from 'vue'
import { useI18n } from '@/i18n'
import { usePlaylistStore } from '@/stores/playlist'
import type { Track } from '@/types/records'

interface Announcement {
  id: number
  text: string
}

const said = ref<Announcement[]>([])
let serial = 0
let batch: Announcement[] | null = null

export const announcements = readonly(said)

export function announce(text: string): void {
  if (batch === null) {
    const next: Announcement[] = []
    batch = next
    queueMicrotask(() => {
      batch = null
      said.value = next
    })
  }
  // A new id each time: the region hears the same text again as a new line.
  batch.push({ id: ++serial, text })
}

/** The name a track goes by for a screen reader: its title, or its place in the list. */
export function useTrackName(): (track: Pick<Track, 'title' | 'order'>) => string {
  const { t } = useI18n()
  return (track) => track.title.trim() || t('track.untitledTrack', { order: track.order })
}

export function useSessionAnnouncements(): void {
  const { t } = useI18n()
  const session = usePlaylistStore()
  const trackName = useTrackName()

  // One watch for both, so that a recording's start or end is told before the plays it ended.
  // Only tracks that were there before and after count: opening a set with a track playing plays
  // nothing. A replay plays what was recorded, not what plays now, and its end only puts back
  // what played before it: neither is told as a play. The watch runs at every play of a live set:
  // it keeps the tracks' list as it is (made again only when tracks come, go or move) and only the
  // few tracks that play, not a record of every track each time.
  watch(
    () => ({
      recording: session.isRecording,
      replaying: session.isReplaying,
      tracks: session.sortedTracks,
      playing: playingIds(session.sortedTracks),
    }),
    (now, before) => {
      if (now.recording !== before.recording) announce(t(now.recording ? 'recording.started' : 'recording.stopped'))
      if (now.replaying || before.replaying) return
      const wasThere = now.tracks === before.tracks ? null : new Set(before.tracks.map((track) => track.id))
      for (const track of now.tracks) {
        if (wasThere !== null && !wasThere.has(track.id)) continue
        if (before.playing.has(track.id) === now.playing.has(track.id)) continue
        announce(t(track.isPlaying ? 'track.nowPlaying' : 'track.nowStopped', { track: trackName(track) }))
      }
    },
  )
}

function playingIds(tracks: readonly Track[]): Set<string> {
  const playing = new Set<string>()
  for (const track of tracks) if (track.isPlaying) playing.add(track.id)
  return playing
}

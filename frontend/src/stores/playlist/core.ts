// What every group of the playlist store's operations shares: the state, the revision, the
// overlay sender.
import { reactive, ref, toRaw } from 'vue'
import { createPlayingSender } from '@/services/playingBroadcast'
import { useConfigStore } from '@/stores/config'
import { playingKey, playingTrackList, samePlayingList } from '@/stores/sessionRules'
import type { PlayingTrack, Track } from '@/types/records'
import { isoNow } from '@/utils/time'
import type { State } from './state'

export function createCore(state: State) {
  const sender = createPlayingSender()
  // Counts every change of what a save writes, so a save can tell whether it saved the latest;
  // `sessionStart` is the revision at the last load or new playlist, older saves belong to another.
  let revision = 0
  let sessionStart = 0
  // Counts the renumberings of tracks already in the list. The sorted list depends on it and on the
  // list itself, not on every track's number: 2,000 tracked reads on each drag step cost more than
  // the sort.
  const renumbering = ref(0)

  function changed(): void {
    revision += 1
    state.isDirty.value = true
  }

  function touch(): void {
    state.playlist.value.updatedAt = isoNow()
    changed()
  }

  // Searched in the plain records, which is many times faster for long sets; the change is then
  // made through the reactive record so that views and snapshots follow it.
  function findTrack(trackId: string): Track | undefined {
    const track = toRaw(state.playlist.value).tracks.find((candidate) => candidate.id === trackId)
    return track === undefined ? undefined : reactive(track)
  }

  function setRecordingWindow(start: number | null, end: number | null): void {
    state.recordingStartTime.value = start
    state.recordingEndTime.value = end
    state.playlist.value.recordingStartTime = start
    state.playlist.value.recordingEndTime = end
  }

  // The list last handed to the sender: what the overlay shows, or will once it is sent.
  let handed: PlayingTrack[] = []

  function currentPlaying(): PlayingTrack[] {
    return playingTrackList(toRaw(state.playlist.value).tracks, useConfigStore().decks)
  }

  function send(tracks: PlayingTrack[]): Promise<void> {
    handed = tracks
    const sent = sender.send(tracks)
    sent.catch((reason: unknown) => console.error('Failed to broadcast playing tracks:', reason))
    return sent
  }

  function broadcastPlaying(): Promise<void> {
    return send(currentPlaying())
  }

  /** Sends the playing list only when something the overlay shows of it differs from the last one sent. */
  function broadcastPlayingIfChanged(): Promise<void> {
    const tracks = currentPlaying()
    return samePlayingList(tracks, handed) ? Promise.resolve() : send(tracks)
  }

  /** Runs `change` and tells the overlay when it changed which tracks play. */
  function tellingOverlay(change: () => void): void {
    const before = playingKey(toRaw(state.playlist.value).tracks)
    change()
    if (playingKey(toRaw(state.playlist.value).tracks) !== before) void broadcastPlaying().catch(() => {})
  }

  return {
    changed,
    touch,
    findTrack,
    setRecordingWindow,
    broadcastPlaying,
    broadcastPlayingIfChanged,
    tellingOverlay,
    renumbered(): void {
      renumbering.value += 1
    },
    /** Read by what depends on the order of the tracks, so that a renumbering wakes it. */
    renumberings: () => renumbering.value,
    revision: () => revision,
    sessionStart: () => sessionStart,
    beginSession(): void {
      revision += 1
      sessionStart = revision
    },
  }
}

export type Core = ReturnType<typeof createCore>

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import { defineComponent } from 'vue'
import { usePlaylistStore } from '@/stores/playlist'
import { installFakeShell, type FakeShell } from '@/testing/fakeShell'
import { samplePlaylist } from '@/testing/fixtures'
import { mountView } from '@/testing/mountView'
import { announce, announcements, useSessionAnnouncements } from './useAnnouncer'

let shell: FakeShell

beforeEach(() => {
  shell = installFakeShell()
  shell.answerNull('log_action', 'log_info', 'broadcast_playing_update', 'broadcast_recording_status', 'broadcast_decks_config')
})

afterEach(() => {
  shell.uninstall()
  shell.assertNoSurprises()
})

const Frame = defineComponent({
  setup() {
    useSessionAnnouncements()
    return () => null
  },
})

// The frame listening to a session that holds the sample set: Night Drive stopped, Glass Harbour
// playing, an untitled third track.
async function listening() {
  mountView(Frame)
  const session = usePlaylistStore()
  session.loadPlaylist(
    samplePlaylist({ recordingStartTime: undefined, tracks: samplePlaylist().tracks.map((t, i) => (i === 2 ? { ...t, title: '' } : t)) }),
    null,
  )
  await flushPromises()
  return session
}

const heard = () => announcements.value.map((line) => line.text)

describe('what the session tells a screen reader', () => {
  type Session = ReturnType<typeof usePlaylistStore>
  it.each<[string, (session: Session) => void, (session: Session) => void, string[]]>([
    ['a play', () => {}, (session) => session.startPlaying('track-1'), ['Playing Night Drive']],
    ['a stop', () => {}, (session) => session.stopPlaying('track-2'), ['Stopped Glass Harbour']],
    ['a play of an untitled track', () => {}, (session) => session.startPlaying('track-3'), ['Playing Untitled track 3']],
    ['the recording started', () => {}, (session) => session.startRecording(), ['Recording started', 'Stopped Glass Harbour']],
    [
      'the recording stopped, with the play it ended',
      (session) => {
        session.startRecording()
        session.startPlaying('track-2')
        session.requestStopRecording()
      },
      (session) => session.confirmStopRecording(),
      ['Recording stopped', 'Stopped Glass Harbour'],
    ],
    [
      'a stop asked for and cancelled',
      (session) => session.startRecording(),
      (session) => {
        session.requestStopRecording()
        session.cancelStopRecording()
      },
      [],
    ],
  ])('%s', async (_name, before, act, expected) => {
    const session = await listening()
    before(session)
    await flushPromises()
    announce('before')
    await flushPromises()
    act(session)
    await flushPromises()
    expect(heard()).toEqual(expected.length === 0 ? ['before'] : expected)
  })

  it('tells nothing of the plays of a set that is opened or replaced', async () => {
    const session = await listening()
    announce('before')
    await flushPromises()
    session.loadPlaylist(
      samplePlaylist({
        id: 'other',
        recordingStartTime: undefined,
        tracks: samplePlaylist().tracks.map((t) => ({ ...t, id: t.id + '-b' })),
      }),
      null,
    )
    session.newPlaylist()
    await flushPromises()
    expect(heard()).toEqual(['before'])
  })

  it('tells nothing of what a replay plays, nor of its end putting back what played before', async () => {
    vi.useFakeTimers()
    try {
      mountView(Frame)
      const session = usePlaylistStore()
      session.loadPlaylist(samplePlaylist({ recordingEndTime: Date.UTC(2026, 2, 1, 20, 10, 0) }), null)
      await flushPromises()
      announce('before')
      await flushPromises()
      session.startReplay()
      for (let minute = 0; minute <= 10 && session.isReplaying; minute++) {
        vi.advanceTimersByTime(60_000)
        await flushPromises()
      }
      expect(session.isReplaying).toBe(false)
      expect(shell.invocations.filter((call) => call.name === 'broadcast_playing_update').length).toBeGreaterThan(2)
      expect(heard()).toEqual(['before'])
    } finally {
      vi.useRealTimers()
    }
  })

  it('says the same text again as a new line', async () => {
    announce('Playlist saved')
    await flushPromises()
    const first = announcements.value[0]!.id
    announce('Playlist saved')
    await flushPromises()
    expect(heard()).toEqual(['Playlist saved'])
    expect(announcements.value[0]!.id).not.toBe(first)
  })
})

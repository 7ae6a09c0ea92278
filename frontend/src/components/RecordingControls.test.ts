import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { enableAutoUnmount } from '@vue/test-utils'
import { nextTick } from 'vue'
import { installFakeShell, type FakeShell } from '@/testing/fakeShell'
import { samplePlaylist, sampleTrack } from '@/testing/fixtures'
import { mountView } from '@/testing/mountView'
import { usePlaylistStore } from '@/stores/playlist'
import type { Playlist } from '@/types/records'
import { followPageVisibility } from '@/logic/pageVisibility'
import { LIVE_FRAME_MS } from '@/composables/useLiveFrame'
import RecordingControls from './RecordingControls.vue'
import PlayingGlow from './PlayingGlow.vue'

const T0 = Date.UTC(2026, 2, 1, 20, 0, 0)
let shell: FakeShell

// A bar left mounted would go on ticking into the next test.
enableAutoUnmount(afterEach)

beforeEach(() => {
  vi.useFakeTimers({ now: T0 })
  shell = installFakeShell()
  shell.answerNull('log_action', 'log_info', 'broadcast_playing_update', 'broadcast_recording_status', 'broadcast_decks_config')
})

afterEach(() => {
  vi.useRealTimers()
  shell.uninstall()
  shell.assertNoSurprises()
})

function mountWith(playlist: Partial<Playlist> | null) {
  const wrapper = mountView(RecordingControls)
  const session = usePlaylistStore()
  if (playlist !== null) session.loadPlaylist(samplePlaylist({ decks: undefined, ...playlist }), null)
  return { wrapper, session }
}

const unplayed = { tracks: [sampleTrack()], recordingStartTime: undefined }

describe('RecordingControls buttons', () => {
  it('shows only Start on a fresh session', async () => {
    const { wrapper } = mountWith(null)
    await nextTick()
    expect(wrapper.find('[data-test="start"]').text()).toBe('Start recording')
    expect(wrapper.find('[data-test="stop"]').exists()).toBe(false)
    expect(wrapper.find('[data-test="summary"]').exists()).toBe(false)
    expect(wrapper.find('[data-test="stop-replay"]').exists()).toBe(false)
    expect(wrapper.find('[data-test="clock"]').exists()).toBe(false)
  })

  it('starts at once without plays and shows the running clock', async () => {
    const { wrapper, session } = mountWith(unplayed)
    await wrapper.get('[data-test="start"]').trigger('click')
    expect(session.isRecording).toBe(true)
    expect(wrapper.find('.modal').exists()).toBe(false)
    // An hour later, at once (an hour of frames would take the test long), then 456 ms more:
    // the time is drawn at each step of the live set's frames from the recording's start.
    vi.setSystemTime(T0 + 3_723_000)
    vi.advanceTimersByTime(456)
    await nextTick()
    const lastStep = Math.floor(456 / LIVE_FRAME_MS) * LIVE_FRAME_MS
    expect(wrapper.get('[data-test="clock"]').text()).toBe(`01:02:03.${String(lastStep).padStart(3, '0')}`)
    expect(wrapper.get('.clock-label').text()).toBe(wrapper.vm.$t('recording.recording'))
  })

  it.each([
    ['Cancel', '[data-test="cancel-start"]'],
    ['the backdrop', '.modal-overlay'],
  ])('asks before erasing plays, and %s keeps them', async (_label, selector) => {
    const { wrapper, session } = mountWith({ recordingEndTime: T0 - 1000, recordingStartTime: T0 - 5000 })
    await wrapper.get('[data-test="start"]').trigger('click')
    expect(wrapper.get('.modal h3').text()).toBe('Start a new recording?')
    expect(wrapper.get('.modal p').text()).toBe(
      'Starting a new recording will erase the timestamps of all tracks. Do you want to continue?',
    )
    await wrapper.get(selector).trigger('click')
    expect(wrapper.find('.modal').exists()).toBe(false)
    expect(session.isRecording).toBe(false)
    expect(session.hasPlayHistory).toBe(true)
  })

  it('Start anyway erases the plays and records', async () => {
    const { wrapper, session } = mountWith({ recordingEndTime: T0 - 1000, recordingStartTime: T0 - 5000 })
    await wrapper.get('[data-test="start"]').trigger('click')
    expect(wrapper.get('[data-test="start-anyway"]').text()).toBe('Start anyway')
    await wrapper.get('[data-test="start-anyway"]').trigger('click')
    expect(session.isRecording).toBe(true)
    expect(session.hasPlayHistory).toBe(false)
    expect(wrapper.find('.modal').exists()).toBe(false)
  })
})

describe('RecordingControls stop flow', () => {
  async function recording() {
    const mounted = mountWith(unplayed)
    await mounted.wrapper.get('[data-test="start"]').trigger('click')
    vi.advanceTimersByTime(10_000)
    await mounted.wrapper.get('[data-test="stop"]').trigger('click')
    return mounted
  }

  it('ends at the moment Stop was pressed, not at the confirmation', async () => {
    const { wrapper, session } = await recording()
    expect(wrapper.get('.modal h3').text()).toBe('Stop recording?')
    vi.advanceTimersByTime(5_000)
    vi.advanceTimersToNextFrame()
    await nextTick()
    expect(wrapper.get('[data-test="clock"]').text()).toBe('00:00:15.000')
    await wrapper.get('[data-test="confirm-stop"]').trigger('click')
    expect(session.isRecording).toBe(false)
    expect(session.recordingEndTime).toBe(T0 + 10_000)
    expect(wrapper.get('[data-test="clock"]').text()).toBe('00:00:10.000')
    expect(wrapper.get('.clock-label').text()).toBe('Duration')
    vi.advanceTimersByTime(5_000)
    await nextTick()
    expect(wrapper.get('[data-test="clock"]').text()).toBe('00:00:10.000')
  })

  it.each([
    ['Cancel', '[data-test="cancel-stop"]'],
    ['the backdrop', '.modal-overlay'],
  ])('%s drops the noted moment and the recording goes on', async (_label, selector) => {
    const { wrapper, session } = await recording()
    await wrapper.get(selector).trigger('click')
    expect(session.isRecording).toBe(true)
    expect(session.recordingPausedAt).toBeNull()
    expect(wrapper.find('.modal').exists()).toBe(false)
  })

  it('stops its tick when it goes away', async () => {
    const { wrapper } = await recording()
    wrapper.unmount()
    expect(vi.getTimerCount()).toBe(0)
  })
})

describe('RecordingControls summary, replay and clock', () => {
  it.each([
    ['no start time', { recordingStartTime: undefined, recordingEndTime: undefined }, null],
    ['a start but no end', { recordingStartTime: T0 }, null],
    ['100 hours', { recordingStartTime: T0, recordingEndTime: T0 + 360_000_000 }, '100:00:00.000'],
    ['an end before the start', { recordingStartTime: T0, recordingEndTime: T0 - 5 }, '00:00:00.000'],
  ])('an opened playlist with %s', async (_label, times, clock) => {
    const { wrapper } = mountWith(times)
    await nextTick()
    const shown = wrapper.find('[data-test="clock"]')
    expect(shown.exists() ? shown.text() : null).toBe(clock)
    expect(wrapper.find('[data-test="summary"]').exists()).toBe(clock !== null)
  })

  it('toggles between the summary and the track list with the matching label', async () => {
    const { wrapper, session } = mountWith({ recordingEndTime: T0 + 600_000 })
    await nextTick()
    const toggle = wrapper.get('[data-test="summary"]')
    expect(toggle.text()).toBe('Summary')
    await toggle.trigger('click')
    expect(session.showSummary).toBe(true)
    expect(wrapper.get('[data-test="summary"]').text()).toBe(wrapper.vm.$t('playlist.title'))
    expect(wrapper.get('[data-test="summary"]').attributes('title')).toBe(wrapper.vm.$t('playlist.title'))
  })

  it('shows Stop replay during a replay with the summary hidden only', async () => {
    const { wrapper, session } = mountWith({ recordingEndTime: T0 + 600_000 })
    session.startReplay()
    await nextTick()
    expect(wrapper.get('[data-test="stop-replay"]').text()).toBe('Stop')
    session.toggleSummary()
    await nextTick()
    expect(wrapper.find('[data-test="stop-replay"]').exists()).toBe(false)
    session.toggleSummary()
    await nextTick()
    await wrapper.get('[data-test="stop-replay"]').trigger('click')
    expect(session.isReplaying).toBe(false)
  })
})

describe('RecordingControls clock drawing', () => {
  async function recordingClock() {
    const mounted = mountWith(unplayed)
    await mounted.wrapper.get('[data-test="start"]').trigger('click')
    const clock = mounted.wrapper.get('[data-test="clock"]').element
    let drawn = 0
    // Records come in one batch per draw (a text replaced may make two).
    const observer = new MutationObserver(() => (drawn += 1))
    observer.observe(clock, { attributes: true, characterData: true, childList: true, subtree: true })
    // The number of times the clock's text was drawn since the last call.
    const draws = () => {
      if (observer.takeRecords().length > 0) drawn += 1
      const count = drawn
      drawn = 0
      return count
    }
    return { ...mounted, clock, draws }
  }

  it('draws text and pulse in the live set\u2019s frames only, its seconds turning on time and its milliseconds running', async () => {
    const { clock, draws } = await recordingClock()
    // When each draw happened, in ms of the recording, and what each whole and half second showed.
    const drawnAt: number[] = []
    const atWholeSeconds: string[] = []
    const pulse: string[] = []
    for (let ms = 10; ms <= 3_000; ms += 10) {
      await vi.advanceTimersByTimeAsync(10)
      if (draws() > 0) drawnAt.push(ms)
      if (ms % 1_000 === 0) atWholeSeconds.push(clock.textContent!)
      if (ms % 500 === 0) pulse.push((clock as HTMLElement).style.opacity)
    }
    expect(atWholeSeconds).toEqual(['00:00:01.000', '00:00:02.000', '00:00:03.000'])
    expect(pulse).toEqual(['0.70', '1.00', '0.70', '1.00', '0.70', '1.00'])
    expect(drawnAt).toEqual(Array.from({ length: 3_000 / LIVE_FRAME_MS }, (_, i) => (i + 1) * LIVE_FRAME_MS))
    // A draw shows the time it was drawn, not the start of its step: here the frame comes 7 ms late.
    vi.setSystemTime(Date.now() + 7)
    await vi.advanceTimersByTimeAsync(LIVE_FRAME_MS)
    expect(clock.textContent).toBe(`00:00:03.${String(LIVE_FRAME_MS + 7).padStart(3, '0')}`)
  })

  it('draws the clock and the playing glows at each frame without rendering a component again', async () => {
    // Every component's updates, counted through a mixin: a live set runs for hours, and each
    // render of a frame was garbage for the page's collector four times a second.
    let updates = 0
    const counting = { updated: () => (updates += 1) }
    const wrapper = mountView(
      { components: { RecordingControls, PlayingGlow }, template: '<RecordingControls /><PlayingGlow /><PlayingGlow />' },
      { global: { mixins: [counting] } },
    )
    usePlaylistStore().loadPlaylist(samplePlaylist({ decks: undefined, ...unplayed }), null)
    await nextTick()
    await wrapper.get('[data-test="start"]').trigger('click')
    await nextTick()
    const clock = wrapper.get('[data-test="clock"]').element as HTMLElement
    const glows = wrapper.findAll('.playing-glow').map((glow) => glow.element as HTMLElement)
    updates = 0
    const seen = new Set<string>()
    for (let frame = 0; frame < 8; frame++) {
      await vi.advanceTimersByTimeAsync(LIVE_FRAME_MS)
      seen.add(`${clock.textContent} ${clock.style.opacity} ${glows.map((glow) => glow.style.opacity).join(' ')}`)
    }
    expect(seen.size).toBe(8)
    expect(clock.textContent).toBe('00:00:02.000')
    expect(updates).toBe(0)
  })

  it('neither ticks nor draws while the window is hidden, and is right again when shown', async () => {
    let state: DocumentVisibilityState = 'visible'
    const visibility = vi.spyOn(document, 'visibilityState', 'get').mockImplementation(() => state)
    const stopFollowing = followPageVisibility()
    try {
      const { clock, draws } = await recordingClock()
      await vi.advanceTimersByTimeAsync(1_008)
      state = 'hidden'
      document.dispatchEvent(new Event('visibilitychange'))
      await nextTick()
      expect(document.documentElement.classList.contains('page-hidden')).toBe(true)
      expect(vi.getTimerCount()).toBe(0)
      draws()
      vi.advanceTimersByTime(60_000)
      await nextTick()
      expect(draws()).toBe(0)
      state = 'visible'
      document.dispatchEvent(new Event('visibilitychange'))
      await nextTick()
      expect(document.documentElement.classList.contains('page-hidden')).toBe(false)
      expect(clock.textContent).toBe('00:01:01.008')
      expect(vi.getTimerCount()).toBe(1)
    } finally {
      stopFollowing()
      visibility.mockRestore()
    }
  })
})

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { enableAutoUnmount, type DOMWrapper, type VueWrapper } from '@vue/test-utils'
import { nextTick } from 'vue'
import { useConfigStore } from '@/stores/config'
import { usePlaylistStore } from '@/stores/playlist'
import { installFakeShell, type FakeShell } from '@/testing/fakeShell'
import { sampleDecks, samplePlaylist, sampleTrack } from '@/testing/fixtures'
import { mountView } from '@/testing/mountView'
import type { Deck, PlayRecord, Track } from '@/types/records'
import { isoFromMs } from '@/utils/time'
import SessionSummary from './SessionSummary.vue'
import { DECK_COLORS } from '@/logic/summaryTimeline'

const START = Date.UTC(2026, 2, 1, 20, 0, 0)

let shell: FakeShell

enableAutoUnmount(afterEach)

beforeEach(() => {
  vi.useFakeTimers({ now: START + 3_600_000 })
  shell = installFakeShell()
  shell.answerNull('log_action', 'broadcast_playing_update')
})

afterEach(() => {
  vi.useRealTimers()
  shell.uninstall()
  shell.assertNoSurprises()
})

function play(startMs: number, endMs?: number): PlayRecord {
  const record: PlayRecord = { startedAt: isoFromMs(START + startMs) }
  if (endMs !== undefined) record.endedAt = isoFromMs(START + endMs)
  return record
}

function played(id: string, deckId: string, plays: PlayRecord[], order: number, extra: Partial<Track> = {}): Track {
  return sampleTrack({ id, title: 'Title ' + id, artist: 'Artist ' + id, deckId, order, playHistory: plays, ...extra })
}

/** The summary of a session whose recording lasted `length` ms, on the sample decks unless given. */
function showSummary(tracks: Track[], length: number | null, decks: Deck[] = sampleDecks()) {
  const wrapper = mountView(SessionSummary)
  const config = useConfigStore()
  config.setDecks(decks)
  const session = usePlaylistStore()
  session.loadPlaylist(
    samplePlaylist({ tracks, decks: undefined, recordingStartTime: START, recordingEndTime: length === null ? undefined : START + length }),
  )
  return { wrapper, session }
}

function texts(wrapper: VueWrapper, selector: string): string[] {
  return wrapper.findAll(selector).map((node) => node.text())
}

function styleOf(node: Pick<DOMWrapper<Element>, 'attributes'>): string {
  return node.attributes('style') ?? ''
}

describe('SessionSummary without plays', () => {
  it('shows only the empty text, and no Replay button', async () => {
    const { wrapper } = showSummary([played('a', 'deck-1', [], 1)], 60_000)
    await nextTick()
    expect(wrapper.get('.empty-state').text()).toBe('No tracks played during this session')
    expect(wrapper.find('.timeline-wrapper').exists()).toBe(false)
    expect(wrapper.find('.btn-replay').exists()).toBe(false)
    expect(wrapper.find('.btn-stop-replay').exists()).toBe(false)
  })

  it('shows the Stop button while a replay runs', async () => {
    const { wrapper, session } = showSummary([], 60_000)
    session.startReplay()
    await nextTick()
    expect(wrapper.find('.empty-state').exists()).toBe(true)
    await wrapper.get('.btn-stop-replay').trigger('click')
    expect(session.isReplaying).toBe(false)
  })
})

describe('SessionSummary timeline', () => {
  it.each([
    [45_000, ['0:00', '0:10', '0:20', '0:30', '0:40']],
    [90_000, ['0:00', '1:00']],
    [600_000, ['0:00', '5:00', '10:00']],
  ])('marks a recording of %d ms with %j', async (length, labels) => {
    const { wrapper } = showSummary([played('a', 'deck-1', [play(1_000, 2_000)], 1)], length)
    await nextTick()
    expect(texts(wrapper, '.marker-label')).toEqual(labels)
    expect(wrapper.findAll('.grid-line')).toHaveLength(labels.length * 3)
  })

  it('ends the markers of an hour with 1:00:00', async () => {
    const { wrapper } = showSummary([played('a', 'deck-1', [play(1_000, 2_000)], 1)], 3_600_000)
    await nextTick()
    expect(texts(wrapper, '.marker-label').at(-1)).toBe('1:00:00')
  })

  it('draws a play from 0:12.345 to 0:40 of a minute from 20.575 %, labelled at both ends', async () => {
    const { wrapper } = showSummary([played('a', 'deck-1', [play(12_345, 40_000)], 1)], 60_000)
    await nextTick()
    const bar = wrapper.get('.track-timeline[data-track="a"] .track-segment')
    expect(styleOf(bar)).toMatch(/left: calc\(\(100% - 48px\) \* 0\.20575\d*\)/)
    expect(styleOf(bar)).toMatch(/width: calc\(\(100% - 48px\) \* 0\.460916666/)
    expect(bar.get('.segment-start').text()).toBe('0:12')
    expect(bar.get('.segment-end').text()).toBe('0:40')
    expect(bar.attributes('title')).toBe('0:12 → 0:40')
  })

  it('draws an open play to the end, labelled "Still playing"', async () => {
    const { wrapper } = showSummary([played('a', 'deck-1', [play(30_000)], 1)], 60_000)
    await nextTick()
    const bar = wrapper.get('.track-timeline[data-track="a"] .track-segment')
    expect(styleOf(bar)).toContain('width: calc((100% - 48px) * 0.5)')
    expect(bar.get('.segment-end').text()).toBe('Still playing')
  })

  it('groups rows by deck in deck order with their colours and legend, leaving out removed decks', async () => {
    const tracks = [
      played('a', 'deck-2', [play(1_000, 2_000)], 1),
      played('b', 'deck-1', [play(3_000, 4_000)], 2),
      played('gone', 'removed', [play(500, 59_000)], 3),
      played('c', 'deck-2', [play(5_000, 6_000), play(7_000, 8_000)], 4),
    ]
    const { wrapper } = showSummary(tracks, 60_000)
    await nextTick()
    expect(wrapper.findAll('.track-label').map((row) => row.attributes('data-track'))).toEqual(['b', 'a', 'c'])
    expect(wrapper.findAll('.track-timeline[data-track="c"] .track-segment')).toHaveLength(2)
    expect(styleOf(wrapper.get('.track-timeline[data-track="b"] .track-segment'))).toContain(`background: ${DECK_COLORS[0]}`)
    expect(texts(wrapper, '.legend-item')).toEqual(['Intro / Outro', 'Vinyl 1', 'CDJ'])
    expect(styleOf(wrapper.findAll('.legend-color')[2]!)).toContain(`background: ${DECK_COLORS[1]}`)
    // The removed deck's play still makes the intro 0.5 s and the outro 1 s long.
    expect(wrapper.get('.track-timeline[data-row="intro"] .segment-end').text()).toBe('0:00')
    expect(wrapper.get('.track-timeline[data-row="outro"] .segment-start').text()).toBe('0:59')
  })

  it('labels a track without title or artist with the placeholders, and its picture as thumbnail', async () => {
    const track = played('a', 'deck-1', [play(1_000, 2_000)], 1, { title: '', artist: '', imageUrl: 'https://example.com/a.jpg' })
    const { wrapper } = showSummary([track], 60_000)
    await nextTick()
    const label = wrapper.get('.track-label')
    expect(label.get('.track-title').text()).toBe('Title')
    expect(label.get('.track-artist').text()).toBe('Artist')
    expect(label.get('.track-thumb').attributes('src')).toBe('https://example.com/a.jpg')
  })

  it('has no intro or outro while the recording has no end', async () => {
    const { wrapper } = showSummary([played('a', 'deck-1', [play(1_000, 2_000)], 1)], null)
    await nextTick()
    expect(wrapper.find('[data-row="intro"]').exists()).toBe(false)
    expect(wrapper.find('.marker-label').exists()).toBe(false)
    expect(texts(wrapper, '.legend-item')).toEqual(['Vinyl 1'])
  })
})

describe('SessionSummary scrolling', () => {
  it.each([
    ['.labels-column', '.timeline-scroll'],
    ['.timeline-scroll', '.labels-column'],
  ])('keeps %s and %s at the same height', async (scrolled, follower) => {
    const tracks = Array.from({ length: 12 }, (_, i) => played('t' + i, 'deck-1', [play(i * 1_000, i * 1_000 + 500)], i + 1))
    const { wrapper } = showSummary(tracks, 60_000)
    await nextTick()
    const source = wrapper.get(scrolled).element as HTMLElement
    source.scrollTop = 120
    await wrapper.get(scrolled).trigger('scroll')
    expect((wrapper.get(follower).element as HTMLElement).scrollTop).toBe(120)
  })
})

describe('SessionSummary zoom and row size', () => {
  function controls(wrapper: VueWrapper, group: 'zoom' | 'size') {
    const buttons = wrapper.findAll(`[data-group="${group}"] .zoom-btn`)
    return { smaller: buttons[0]!, value: buttons[1]!, larger: buttons[2]! }
  }

  it('zooms in steps of 25 % between 100 % and 800 %, and resets', async () => {
    const { wrapper } = showSummary([played('a', 'deck-1', [play(1_000, 2_000)], 1)], 60_000)
    await nextTick()
    const zoom = controls(wrapper, 'zoom')
    expect(zoom.value.text()).toBe('100%')
    expect(zoom.smaller.attributes('disabled')).toBeDefined()
    for (let i = 0; i < 30; i++) await zoom.larger.trigger('click')
    expect(zoom.value.text()).toBe('800%')
    expect(zoom.larger.attributes('disabled')).toBeDefined()
    expect(styleOf(wrapper.get('.timeline-content'))).toContain('width: 800%')
    await zoom.smaller.trigger('click')
    expect(zoom.value.text()).toBe('775%')
    await zoom.value.trigger('click')
    expect(zoom.value.text()).toBe('100%')
  })

  it('changes the row size from XS to XL, hiding the artist at XS', async () => {
    const { wrapper } = showSummary([played('a', 'deck-1', [play(1_000, 2_000)], 1)], 60_000)
    await nextTick()
    const size = controls(wrapper, 'size')
    expect(size.value.text()).toBe('M')
    await size.smaller.trigger('click')
    await size.smaller.trigger('click')
    expect(size.value.text()).toBe('XS')
    expect(size.smaller.attributes('disabled')).toBeDefined()
    expect(styleOf(wrapper.get('.timeline-container'))).toContain('--row-height: 24px')
    expect(wrapper.find('.track-artist').exists()).toBe(false)
    for (let i = 0; i < 5; i++) await size.larger.trigger('click')
    expect(size.value.text()).toBe('XL')
    expect(styleOf(wrapper.get('.timeline-container'))).toContain('--row-height: 96px')
    expect(wrapper.find('.track-artist').exists()).toBe(true)
    await size.value.trigger('click')
    expect(size.value.text()).toBe('M')
  })

  it.each([
    [{ ctrlKey: true, deltaY: -100 }, '125%', 'M', true],
    [{ metaKey: true, deltaY: 100 }, '100%', 'M', true],
    [{ ctrlKey: true, shiftKey: true, deltaY: -100 }, '100%', 'L', true],
    [{ ctrlKey: true, shiftKey: true, deltaY: 100 }, '100%', 'S', true],
    [{ deltaY: -100 }, '100%', 'M', false],
    [{ shiftKey: true, deltaY: -100 }, '100%', 'M', false],
  ])('a wheel step %j over the timeline gives %s and %s', async (init, zoomText, sizeText, suppressed) => {
    const { wrapper } = showSummary([played('a', 'deck-1', [play(1_000, 2_000)], 1)], 60_000)
    await nextTick()
    for (const area of ['.labels-column', '.timeline-scroll']) {
      const event = new WheelEvent('wheel', { ...init, cancelable: true, bubbles: true })
      // The test page's wheel events leave out the modifier keys of their init.
      for (const key of ['ctrlKey', 'metaKey', 'shiftKey'] as const) Object.defineProperty(event, key, { value: key in init })
      wrapper.get(area).element.dispatchEvent(event)
      expect(event.defaultPrevented).toBe(suppressed)
      await nextTick()
      expect(controls(wrapper, 'zoom').value.text()).toBe(zoomText)
      expect(controls(wrapper, 'size').value.text()).toBe(sizeText)
      await controls(wrapper, 'zoom').value.trigger('click')
      await controls(wrapper, 'size').value.trigger('click')
    }
  })
})

describe('SessionSummary intro and outro editors', () => {
  function fields(wrapper: VueWrapper) {
    return { minutes: wrapper.get('.edit-dialog [data-field="minutes"]'), seconds: wrapper.get('.edit-dialog [data-field="seconds"]') }
  }

  function startsOf(session: ReturnType<typeof usePlaylistStore>): string[] {
    return session.sortedTracks.flatMap((track) => track.playHistory.map((record) => record.startedAt))
  }

  it('opens the intro with the whole seconds before the first play; a new time moves every play to it', async () => {
    const tracks = [played('a', 'deck-1', [play(12_345, 20_000)], 1), played('b', 'deck-2', [play(30_000, 40_000)], 2)]
    const { wrapper, session } = showSummary(tracks, 60_000)
    await nextTick()
    await wrapper.get('.intro-outro-label-row[data-row="intro"]').trigger('click')
    expect(wrapper.get('.edit-dialog .section-title').text()).toBe('Edit intro')
    expect(wrapper.get('.edit-hint').text()).toBe('Changing intro duration will shift all tracks')
    expect((fields(wrapper).minutes.element as HTMLInputElement).value).toBe('0')
    expect((fields(wrapper).seconds.element as HTMLInputElement).value).toBe('12')

    await fields(wrapper).seconds.setValue('10')
    await wrapper.get('.edit-dialog [data-action="save"]').trigger('click')
    expect(wrapper.find('.edit-dialog').exists()).toBe(false)
    expect(startsOf(session)).toEqual([isoFromMs(START + 10_000), isoFromMs(START + 27_655)])
    expect(session.sortedTracks[0]!.playHistory[0]!.endedAt).toBe(isoFromMs(START + 17_655))
    expect(session.recordingEndTime).toBe(START + 60_000)
  })

  // A first play before the recording's start shows its sign on the minutes, and the whole-second
  // fields hide the milliseconds: a Save without a change must move nothing all the same.
  it.each([
    ['0:12.345', 12_345, ['0', '12'], '5', 5_000],
    ['0:00', 0, ['0', '0'], '5', 5_000],
    ['-0:00.500', -500, ['-0', '0'], '5', -5_000],
    ['-1:20', -80_000, ['-1', '20'], '5', -65_000],
    ['-1:00:00', -3_600_000, ['-60', '0'], '5', -3_605_000],
  ])(
    'an intro of %s (%d ms) reads %j, stays on a Save without change, and with seconds %s is %d ms',
    async (_label, first, shown, seconds, typed) => {
      const plays = [play(first, first + 10_000), play(first + 20_000, first + 25_500)]
      const { wrapper, session } = showSummary([played('a', 'deck-1', plays, 1)], 60_000)
      await nextTick()
      await wrapper.get('[data-row="intro"]').trigger('click')
      expect([fields(wrapper).minutes, fields(wrapper).seconds].map((field) => (field.element as HTMLInputElement).value)).toEqual(shown)
      await wrapper.get('.edit-dialog [data-action="save"]').trigger('click')
      expect(session.sortedTracks[0]!.playHistory).toEqual(plays)
      expect(session.isDirty).toBe(false)

      await wrapper.get('[data-row="intro"]').trigger('click')
      await fields(wrapper).seconds.setValue(seconds)
      await wrapper.get('.edit-dialog [data-action="save"]').trigger('click')
      const delta = typed - first
      expect(session.sortedTracks[0]!.playHistory).toEqual([
        play(typed, first + 10_000 + delta),
        play(first + 20_000 + delta, first + 25_500 + delta),
      ])
    },
  )

  it('leaves the recording end on a Save of the outro without change, also with a play past the end', async () => {
    const { wrapper, session } = showSummary([played('a', 'deck-1', [play(5_000, 61_250)], 1)], 60_000)
    await nextTick()
    await wrapper.get('[data-row="outro"]').trigger('click')
    expect([fields(wrapper).minutes, fields(wrapper).seconds].map((field) => (field.element as HTMLInputElement).value)).toEqual([
      '-0',
      '1',
    ])
    await wrapper.get('.edit-dialog [data-action="save"]').trigger('click')
    expect(session.recordingEndTime).toBe(START + 60_000)
    expect(session.isDirty).toBe(false)
  })

  it('sets the recording end the chosen outro after the last play', async () => {
    const { wrapper, session } = showSummary([played('a', 'deck-1', [play(5_000, 42_500)], 1)], 60_000)
    await nextTick()
    await wrapper.get('.track-timeline[data-row="outro"]').trigger('click')
    expect(wrapper.get('.edit-dialog .section-title').text()).toBe('Edit outro')
    expect((fields(wrapper).seconds.element as HTMLInputElement).value).toBe('17')
    await fields(wrapper).minutes.setValue('')
    await fields(wrapper).seconds.setValue('30')
    await wrapper.get('.edit-dialog [data-action="save"]').trigger('click')
    expect(session.recordingEndTime).toBe(START + 42_500 + 30_000)
    expect(wrapper.get('.track-timeline[data-row="outro"] .segment-end').text()).toBe('1:12')
  })

  it.each([
    ['Cancel', '.edit-dialog [data-action="cancel"]'],
    ['a click beside the dialog', '.edit-dialog-overlay'],
  ])('closes without change on %s', async (_label, selector) => {
    const { wrapper, session } = showSummary([played('a', 'deck-1', [play(5_000, 10_000)], 1)], 60_000)
    await nextTick()
    await wrapper.get('[data-row="intro"]').trigger('click')
    await fields(wrapper).seconds.setValue('1')
    await wrapper.get(selector).trigger('click')
    expect(wrapper.find('.edit-dialog').exists()).toBe(false)
    expect(startsOf(session)).toEqual([isoFromMs(START + 5_000)])
    expect(session.isDirty).toBe(false)
  })
})

describe('SessionSummary play editor', () => {
  function timeField(wrapper: VueWrapper, which: 'start' | 'end', field: 'minutes' | 'seconds' | 'millis') {
    return wrapper.get(`.edit-dialog [data-time="${which}"] [data-field="${field}"]`)
  }

  function value(wrapper: VueWrapper, which: 'start' | 'end', field: 'minutes' | 'seconds' | 'millis'): string {
    return (timeField(wrapper, which, field).element as HTMLInputElement).value
  }

  it('opens on a bar with that play, and saves the new times', async () => {
    const track = played('a', 'deck-1', [play(1_000, 2_000), play(62_345, 90_000)], 1, { imageBase64: 'data:image/png;base64,AA' })
    const { wrapper, session } = showSummary([track], 120_000)
    await nextTick()
    await wrapper.findAll('.track-timeline[data-track="a"] .track-segment')[1]!.trigger('click')
    expect(wrapper.get('.edit-track-title').text()).toBe('Title a')
    expect(wrapper.get('.edit-track-artist').text()).toBe('Artist a')
    expect(wrapper.get('.edit-track-image').attributes('src')).toBe('data:image/png;base64,AA')
    expect([value(wrapper, 'start', 'minutes'), value(wrapper, 'start', 'seconds'), value(wrapper, 'start', 'millis')]).toEqual([
      '1',
      '2',
      '345',
    ])
    expect([value(wrapper, 'end', 'minutes'), value(wrapper, 'end', 'seconds'), value(wrapper, 'end', 'millis')]).toEqual(['1', '30', '0'])

    await timeField(wrapper, 'start', 'seconds').setValue('5')
    await timeField(wrapper, 'end', 'millis').setValue('250')
    await wrapper.get('.edit-dialog [data-action="save"]').trigger('click')
    expect(wrapper.find('.edit-dialog').exists()).toBe(false)
    expect(session.sortedTracks[0]!.playHistory[1]).toEqual({ startedAt: isoFromMs(START + 65_345), endedAt: isoFromMs(START + 90_250) })
    expect(session.sortedTracks[0]!.playHistory[0]).toEqual(play(1_000, 2_000))
  })

  // Times before the recording's start carry their sign on the minutes; the other fields hold
  // the size, as the bar's label reads. A Save without change keeps the play, and one field
  // typed changes that part of that time only.
  it.each([
    ['1:02.345', 62_345, ['1', '2', '345'], 62_250],
    ['0:00', 0, ['0', '0', '0'], 250],
    ['-0:00.500', -500, ['-0', '0', '500'], -250],
    ['-1:20', -80_000, ['-1', '20', '0'], -80_250],
    ['-1:00:00', -3_600_000, ['-60', '0', '0'], -3_600_250],
  ])(
    'a play from %s (%d ms) reads %j, stays on a Save without change, and with 250 ms starts at %d ms',
    async (_label, start, shown, edited) => {
      const end = start + 30_000
      const { wrapper, session } = showSummary([played('a', 'deck-1', [play(start, end)], 1)], 120_000)
      await nextTick()
      await wrapper.get('.track-timeline[data-track="a"] .track-segment').trigger('click')
      expect([value(wrapper, 'start', 'minutes'), value(wrapper, 'start', 'seconds'), value(wrapper, 'start', 'millis')]).toEqual(shown)
      expect(timeField(wrapper, 'start', 'minutes').attributes('min')).toBe(start < 0 ? undefined : '0')
      await wrapper.get('.edit-dialog [data-action="save"]').trigger('click')
      expect(wrapper.find('.edit-dialog').exists()).toBe(false)
      expect(session.sortedTracks[0]!.playHistory).toEqual([play(start, end)])

      await wrapper.get('.track-timeline[data-track="a"] .track-segment').trigger('click')
      await timeField(wrapper, 'start', 'millis').setValue('250')
      await wrapper.get('.edit-dialog [data-action="save"]').trigger('click')
      expect(session.sortedTracks[0]!.playHistory).toEqual([play(edited, end)])
    },
  )

  it('opens on the label with the first play', async () => {
    const { wrapper } = showSummary([played('a', 'deck-1', [play(3_000, 4_000), play(10_000, 20_000)], 1)], 60_000)
    await nextTick()
    await wrapper.get('.track-label[data-track="a"]').trigger('click')
    expect(value(wrapper, 'start', 'seconds')).toBe('3')
  })

  it('offers the recording end for an open play, and saving closes the play', async () => {
    const { wrapper, session } = showSummary([played('a', 'deck-1', [play(30_000)], 1, { isPlaying: true })], 60_000)
    await nextTick()
    await wrapper.get('.track-timeline[data-track="a"] .track-segment').trigger('click')
    expect([value(wrapper, 'end', 'minutes'), value(wrapper, 'end', 'seconds')]).toEqual(['1', '0'])
    await wrapper.get('.edit-dialog [data-action="save"]').trigger('click')
    expect(session.sortedTracks[0]!.playHistory[0]!.endedAt).toBe(isoFromMs(START + 60_000))
    expect(session.sortedTracks[0]!.isPlaying).toBe(true)
  })

  it.each([
    ['equal to', ['0', '40', '0']],
    ['after', ['0', '50', '0']],
  ])('keeps the editor open and changes nothing for a start %s the end', async (_label, startFields) => {
    const { wrapper, session } = showSummary([played('a', 'deck-1', [play(10_000, 40_000)], 1)], 60_000)
    await nextTick()
    await wrapper.get('.track-timeline[data-track="a"] .track-segment').trigger('click')
    const [minutes, seconds, millis] = startFields
    await timeField(wrapper, 'start', 'minutes').setValue(minutes)
    await timeField(wrapper, 'start', 'seconds').setValue(seconds)
    await timeField(wrapper, 'start', 'millis').setValue(millis)
    await wrapper.get('.edit-dialog [data-action="save"]').trigger('click')
    expect(wrapper.find('.edit-dialog').exists()).toBe(true)
    expect(session.sortedTracks[0]!.playHistory[0]).toEqual(play(10_000, 40_000))
    expect(session.isDirty).toBe(false)
  })
})

// Save is the dialog's marked default: Enter in any of its fields saves what is typed there, while
// Enter on a button stays that button's own (the browser presses the focused one).
describe('SessionSummary editors by Enter', () => {
  it.each([
    [
      'the play editor',
      '.track-timeline[data-track="a"] .track-segment',
      '[data-time="end"] [data-field="millis"]',
      '250',
      [play(10_000, 40_250)],
      60_000,
    ],
    ['the intro editor', '[data-row="intro"]', '[data-field="seconds"]', '5', [play(5_000, 35_000)], 60_000],
    ['the outro editor', '[data-row="outro"]', '[data-field="minutes"]', '1', [play(10_000, 40_000)], 120_000],
  ])('%s saves on Enter in a field, and Enter on Cancel saves nothing', async (_editor, opener, field, typed, plays, length) => {
    const { wrapper, session } = showSummary([played('a', 'deck-1', [play(10_000, 40_000)], 1)], 60_000)
    await nextTick()
    await wrapper.get(opener).trigger('click')
    expect(wrapper.get('.edit-dialog [data-enter-default]').attributes('data-action')).toBe('save')
    await wrapper.get(`.edit-dialog ${field}`).setValue(typed)
    await wrapper.get('.edit-dialog [data-action="cancel"]').trigger('keydown', { key: 'Enter' })
    expect(wrapper.find('.edit-dialog').exists()).toBe(true)
    expect(session.isDirty).toBe(false)

    await wrapper.get(`.edit-dialog ${field}`).trigger('keydown', { key: 'Enter' })
    expect(wrapper.find('.edit-dialog').exists()).toBe(false)
    expect([session.sortedTracks[0]!.playHistory, session.recordingEndTime]).toEqual([plays, START + length])
  })
})

describe('SessionSummary replay', () => {
  it('starts a replay that shows the playhead and the replay time, locks the editors, and stops', async () => {
    const { wrapper, session } = showSummary([played('a', 'deck-1', [play(10_000, 40_000)], 1)], 60_000)
    await nextTick()
    expect(wrapper.find('.global-playhead').exists()).toBe(false)
    await wrapper.get('.btn-replay').trigger('click')
    expect(session.isReplaying).toBe(true)

    await vi.advanceTimersByTimeAsync(15_000)
    expect(wrapper.get('.replay-time').text()).toBe('0:15')
    expect(styleOf(wrapper.get('.global-playhead'))).toMatch(/left: calc\(\(100% - 48px\) \* 0\.25\d*\)/)
    expect(wrapper.find('.axis-playhead').exists()).toBe(true)
    expect(wrapper.find('.btn-replay').exists()).toBe(false)

    for (const target of [
      '.track-timeline[data-track="a"] .track-segment',
      '.track-label[data-track="a"]',
      '[data-row="intro"]',
      '[data-row="outro"]',
    ]) {
      await wrapper.get(target).trigger('click')
      expect(wrapper.find('.edit-dialog').exists()).toBe(false)
    }

    await wrapper.get('.btn-stop-replay').trigger('click')
    expect(session.isReplaying).toBe(false)
    expect(wrapper.find('.global-playhead').exists()).toBe(false)
    expect(wrapper.find('.replay-time').exists()).toBe(false)
  })
})

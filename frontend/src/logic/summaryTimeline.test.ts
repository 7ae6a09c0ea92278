import { describe, expect, it } from 'vitest'
import type { Deck, PlayRecord, Track } from '@/types/records'
import { isoFromMs } from '@/utils/time'
import {
  DECK_COLORS,
  ROW_SIZES,
  buildDeckRows,
  fieldValue,
  formatTimelineTime,
  introOutro,
  joinTime,
  labelledMarkers,
  percentOf,
  playBounds,
  rowMetrics,
  rowSizeBy,
  splitTime,
  timeMarkers,
  timelineSpan,
  trackSegments,
  wheelStep,
  zoomBy,
} from './summaryTimeline'

const START = Date.UTC(2026, 2, 1, 20, 0, 0)

function play(startMs: number, endMs?: number): PlayRecord {
  return endMs === undefined
    ? { startedAt: isoFromMs(START + startMs) }
    : { startedAt: isoFromMs(START + startMs), endedAt: isoFromMs(START + endMs) }
}

function track(id: string, deckId: string, plays: PlayRecord[], order = 1): Track {
  return { id, title: id, artist: '', deckId, order, isPlaying: false, playHistory: plays }
}

function deck(id: string, order: number): Deck {
  return { id, name: 'Deck ' + id, type: 'vinyl', order }
}

describe('formatTimelineTime', () => {
  it.each([
    [0, '0:00'],
    [999, '0:00'],
    [9_000, '0:09'],
    [309_000, '5:09'],
    [600_000, '10:00'],
    [3_599_999, '59:59'],
    [3_600_000, '1:00:00'],
    [3_909_000, '1:05:09'],
    [36_000_000, '10:00:00'],
    // Plays logged before the recording's start.
    [-80_000, '-1:20'],
    [-500, '-0:00'],
    [-3_909_000, '-1:05:09'],
  ])('%d ms reads %s', (ms, text) => {
    expect(formatTimelineTime(ms)).toBe(text)
  })
})

describe('time markers', () => {
  it.each([
    [0, []],
    [45_000, ['0:00', '0:10', '0:20', '0:30', '0:40']],
    [59_999, ['0:00', '0:10', '0:20', '0:30', '0:40', '0:50']],
    [60_000, ['0:00', '1:00']],
    [90_000, ['0:00', '1:00']],
    [599_999, ['0:00', '1:00', '2:00', '3:00', '4:00', '5:00', '6:00', '7:00', '8:00', '9:00']],
    [600_000, ['0:00', '5:00', '10:00']],
    [3_600_000, ['0:00', '5:00', '10:00', '15:00', '20:00', '25:00', '30:00', '35:00', '40:00', '45:00', '50:00', '55:00', '1:00:00']],
  ])('a recording of %d ms has the markers %j', (length, labels) => {
    expect(timeMarkers(length).map((marker) => marker.label)).toEqual(labels)
  })

  it('places each marker at its share of the recording', () => {
    const percents = timeMarkers(45_000).map((marker) => marker.percent)
    ;[0, 22.222, 44.444, 66.667, 88.889].forEach((percent, i) => expect(percents[i]).toBeCloseTo(percent, 3))
    expect(timeMarkers(600_000).at(-1)).toEqual({ offset: 600_000, percent: 100, label: '10:00' })
  })
})

describe('axis labels', () => {
  const shown = (length: number, width: number) => {
    const markers = timeMarkers(length)
    return [...labelledMarkers(markers, width)].sort((a, b) => a - b).map((index) => markers[index]!.label)
  }

  it.each([
    [
      'an hour on a wide axis keeps every label',
      3_600_000,
      2_000,
      ['0:00', '5:00', '10:00', '15:00', '20:00', '25:00', '30:00', '35:00', '40:00', '45:00', '50:00', '55:00', '1:00:00'],
    ],
    [
      'an hour on a narrow axis drops the labels that would touch, the end first kept',
      3_600_000,
      400,
      ['0:00', '10:00', '20:00', '30:00', '40:00', '1:00:00'],
    ],
    [
      'an hour on 714 pixels drops only the label before the end',
      3_600_000,
      714,
      ['0:00', '5:00', '10:00', '15:00', '20:00', '25:00', '30:00', '35:00', '40:00', '45:00', '50:00', '1:00:00'],
    ],
    [
      'an axis whose last marker falls before the end keeps every label',
      3_840_000,
      2_000,
      ['0:00', '5:00', '10:00', '15:00', '20:00', '25:00', '30:00', '35:00', '40:00', '45:00', '50:00', '55:00', '1:00:00'],
    ],
    ['an axis not measured yet shows every label', 90_000, 0, ['0:00', '1:00']],
  ])('%s', (_what, length, width, labels) => {
    expect(shown(length, width)).toEqual(labels)
  })

  it('never lets two kept labels overlap, whatever the width', () => {
    for (const length of [45_000, 90_000, 600_000, 3_600_000, 3_630_000, 7_200_000]) {
      for (const width of [200, 400, 714, 900, 1_600]) {
        const markers = timeMarkers(length)
        const spans = [...labelledMarkers(markers, width)]
          .sort((a, b) => a - b)
          .map((index, _, all) => {
            const marker = markers[index]!
            const size = marker.label.length * 7
            const at = (marker.percent / 100) * width
            if (index === 0) return [at, at + size]
            if (index === all.at(-1) && index === markers.length - 1 && marker.percent > 95) return [at - size, at]
            return [at - size / 2, at + size / 2]
          })
        for (let i = 1; i < spans.length; i++)
          expect(spans[i]![0]!, `${length} ms on ${width} px`).toBeGreaterThanOrEqual(spans[i - 1]![1]!)
      }
    }
  })
})

describe('row sizes', () => {
  it.each([
    ['XS', 24, 16, 16, false],
    ['S', 36, 24, 24, true],
    ['M', 48, 32, 32, true],
    ['L', 72, 48, 48, true],
    ['XL', 96, 64, 64, true],
  ])('%s: rows of %d px, axis %d px, thumbnails %d px, artist shown %s', (name, row, axis, thumb, artist) => {
    const size = ROW_SIZES.find((entry) => entry.name === name)!
    expect(rowMetrics(size.scale)).toEqual({ rowHeight: row, axisHeight: axis, thumbSize: thumb, showArtist: artist })
  })

  it.each([
    [2, 1, 3],
    [4, 1, 4],
    [0, -1, 0],
    [2, -1, 1],
  ])('from index %d a step of %d gives %d', (from, steps, to) => {
    expect(rowSizeBy(from, steps)).toBe(to)
  })
})

describe('zoom', () => {
  it.each([
    [1, 1, 1.25],
    [1, -1, 1],
    [7.75, 1, 8],
    [8, 1, 8],
    [2, -1, 1.75],
  ])('from %d a step of %d gives %d', (from, steps, to) => {
    expect(zoomBy(from, steps)).toBe(to)
  })

  it.each([
    [{ ctrlKey: false, metaKey: false, shiftKey: false, deltaY: -100 }, null],
    [{ ctrlKey: false, metaKey: false, shiftKey: true, deltaY: -100 }, null],
    [{ ctrlKey: true, metaKey: false, shiftKey: false, deltaY: -100 }, 'zoomIn'],
    [{ ctrlKey: true, metaKey: false, shiftKey: false, deltaY: 100 }, 'zoomOut'],
    [{ ctrlKey: false, metaKey: true, shiftKey: false, deltaY: -1 }, 'zoomIn'],
    [{ ctrlKey: true, metaKey: false, shiftKey: false, deltaY: 0 }, 'zoomOut'],
    [{ ctrlKey: true, metaKey: false, shiftKey: true, deltaY: -100 }, 'larger'],
    [{ ctrlKey: false, metaKey: true, shiftKey: true, deltaY: 100 }, 'smaller'],
    [{ ctrlKey: true, metaKey: false, shiftKey: true, deltaY: 0 }, 'smaller'],
  ])('the wheel step %j does %s', (event, step) => {
    expect(wheelStep(event)).toBe(step)
  })
})

describe('segments', () => {
  it('draws a play from 0:12.345 to 0:40 of a minute from 20.575 % with a width of 46.0916… %', () => {
    const [bar] = trackSegments(track('a', 'd', [play(12_345, 40_000)]), START, 60_000)
    expect(bar!.startPercent).toBeCloseTo(20.575, 10)
    expect(bar!.widthPercent).toBeCloseTo(46.091_666_666_67, 9)
    expect(bar!.startFormatted).toBe('0:12')
    expect(bar!.endFormatted).toBe('0:40')
  })

  it('draws an open play to the end of the recording, with no end time', () => {
    const [bar] = trackSegments(track('a', 'd', [play(30_000)]), START, 120_000)
    expect(bar).toMatchObject({ startMs: 30_000, endMs: 120_000, widthPercent: 75, endFormatted: null })
  })

  it('keeps every play in history order with its index', () => {
    const bars = trackSegments(track('a', 'd', [play(50_000, 60_000), play(10_000, 20_000)]), START, 100_000)
    expect(bars.map((bar) => [bar.playIndex, bar.startMs, bar.endMs])).toEqual([
      [0, 50_000, 60_000],
      [1, 10_000, 20_000],
    ])
  })

  it('reads the longer time forms the back end writes as the same instant', () => {
    const record = { startedAt: '2026-03-01T20:00:10.000000000+00:00', endedAt: '2026-03-01T21:00:10.5+01:00' }
    expect(trackSegments(track('a', 'd', [record]), START, 60_000)[0]).toMatchObject({ startMs: 10_000, endMs: 10_500 })
  })

  // A 100 s recording; the timeline reaches out to the play, so its percents are of that span.
  it.each([
    ['after the end', play(600_000, 700_000), { from: 0, to: 700_000 }, 600 / 7, 100 / 7],
    ['across the end', play(90_000, 120_000), { from: 0, to: 120_000 }, 75, 25],
    ['before the start', play(-20_000, -10_000), { from: -20_000, to: 100_000 }, 0, 100 / 12],
    ['across the start', play(-10_000, 25_000), { from: -10_000, to: 100_000 }, 0, 35 / 1.1],
    ['inside', play(10_000, 20_000), { from: 0, to: 100_000 }, 10, 10],
  ])('draws a play logged %s at its own time, never at an edge of the recording', (_what, record, span, start, width) => {
    const tracks = [track('a', 'd', [record])]
    expect(timelineSpan(playBounds(tracks, START, 100_000), 100_000)).toEqual(span)
    const [bar] = trackSegments(tracks[0]!, START, 100_000, span)
    expect(bar!.startPercent).toBeCloseTo(start, 10)
    expect(bar!.widthPercent).toBeCloseTo(width, 10)
  })

  it('marks the time past the recording on the axis that reaches a later play', () => {
    const span = { from: -60_000, to: 84_000 + 600_000 }
    const markers = timeMarkers(84_000, span)
    expect(markers.map((marker) => marker.label)).toEqual(['0:00', '5:00', '10:00'])
    expect(markers[0]!.percent).toBeCloseTo((60 / 744) * 100, 10)
    expect(timeMarkers(84_000, { from: -120_000, to: 84_000 }).map((marker) => marker.label)).toEqual(['-2:00', '-1:00', '0:00', '1:00'])
  })

  it.each([
    ['after the end', play(3_600_000, 3_700_000), [3_600_000, '1:00:00', '1:01:40']],
    ['before the start', play(-80_000, -20_000), [-80_000, '-1:20', '-0:20']],
  ])('labels a play logged %s with its own times', (_what, record, shown) => {
    const [bar] = trackSegments(track('a', 'd', [record]), START, 100_000)
    expect([bar!.startMs, bar!.startFormatted, bar!.endFormatted]).toEqual(shown)
  })

  it('puts everything at 0 while the recording has no length', () => {
    expect(percentOf(5_000, 0)).toBe(0)
    expect(trackSegments(track('a', 'd', [play(5_000, 8_000)]), START, 0)[0]).toMatchObject({ startPercent: 0, widthPercent: 0 })
  })
})

describe('deck rows', () => {
  it('groups the played tracks by configured deck in deck order, leaving out decks and tracks without plays', () => {
    const decks = [deck('d1', 1), deck('d2', 2), deck('d3', 3)]
    const tracks = [
      track('a', 'd2', [play(0, 1_000)], 1),
      track('b', 'd1', [], 2),
      track('c', 'd3', [play(2_000, 3_000)], 3),
      track('d', 'd2', [play(4_000, 5_000)], 4),
    ]
    const rows = buildDeckRows(decks, tracks, START, 10_000)
    expect(rows.map((row) => [row.deck.id, row.color, row.tracks.map((entry) => entry.track.id)])).toEqual([
      ['d2', DECK_COLORS[0], ['a', 'd']],
      ['d3', DECK_COLORS[1], ['c']],
    ])
  })

  it('gives the seventh deck shown the first colour again', () => {
    const decks = Array.from({ length: 7 }, (_, i) => deck('d' + i, i + 1))
    const tracks = decks.map((entry, i) => track('t' + i, entry.id, [play(i * 1_000, i * 1_000 + 500)], i + 1))
    expect(buildDeckRows(decks, tracks, START, 10_000).map((row) => row.color)).toEqual([...DECK_COLORS, DECK_COLORS[0]])
  })

  it('shows no row for a track whose deck is not configured', () => {
    expect(buildDeckRows([deck('d1', 1)], [track('a', 'gone', [play(0, 1_000)])], START, 10_000)).toEqual([])
  })
})

describe('intro and outro', () => {
  it('runs the intro up to the first start and the outro from the last end, counting tracks without a row', () => {
    const tracks = [track('a', 'd1', [play(20_000, 30_000)]), track('gone', 'removed', [play(5_000, 50_000)])]
    const bounds = playBounds(tracks, START, 60_000)
    expect(bounds).toEqual({ firstStart: 5_000, lastEnd: 50_000 })
    const { intro, outro } = introOutro(bounds, 60_000)
    expect([intro!.startMs, intro!.endMs, outro!.startMs, outro!.endMs]).toEqual([0, 5_000, 50_000, 60_000])
  })

  it.each([
    ['no plays', [], 60_000, { firstStart: 0, lastEnd: 0 }],
    ['an open play', [track('a', 'd', [play(10_000)])], 60_000, { firstStart: 10_000, lastEnd: 60_000 }],
    ['a play before the start', [track('a', 'd', [play(-3_000, -1_000)])], 60_000, { firstStart: -3_000, lastEnd: 0 }],
  ])('with %s', (_label, tracks, length, bounds) => {
    expect(playBounds(tracks, START, length)).toEqual(bounds)
  })

  it('runs an edge of negative length from its later time back to the earlier one', () => {
    const { intro, outro } = introOutro({ firstStart: -80_000, lastEnd: 70_000 }, 60_000)
    expect([intro!.startFormatted, intro!.endFormatted, outro!.startFormatted, outro!.endFormatted]).toEqual([
      '-1:20',
      '0:00',
      '1:00',
      '1:10',
    ])
  })

  it('has neither while the recording has no length', () => {
    expect(introOutro({ firstStart: 0, lastEnd: 0 }, 0)).toEqual({ intro: null, outro: null })
  })
})

describe('editor fields', () => {
  it.each([
    [0, { minutes: 0, seconds: 0, millis: 0 }],
    [12_345, { minutes: 0, seconds: 12, millis: 345 }],
    [3_723_004, { minutes: 62, seconds: 3, millis: 4 }],
    [-500, { minutes: '-0', seconds: 0, millis: 500 }],
    [-80_000, { minutes: '-1', seconds: 20, millis: 0 }],
    [-3_600_001, { minutes: '-60', seconds: 0, millis: 1 }],
  ])('%d ms splits into %j', (ms, fields) => {
    expect(splitTime(ms)).toEqual(fields)
    expect(joinTime(fields)).toBe(ms)
  })

  it.each([
    ['', 0],
    [null, 0],
    [undefined, 0],
    ['abc', 0],
    ['7', 7],
    [12, 12],
  ])('the field value %j counts as %d', (value, number) => {
    expect(fieldValue(value)).toBe(number)
  })

  it('reads minutes and seconds without milliseconds, empty fields as 0', () => {
    expect(joinTime({ minutes: '', seconds: 30 })).toBe(30_000)
  })

  it.each([
    [{ minutes: -1, seconds: 20 }, -80_000],
    [{ minutes: -0, seconds: 0, millis: 500 }, -500],
    [{ minutes: ' -0', seconds: '', millis: 1 }, -1],
    [{ minutes: '0', seconds: 0, millis: 500 }, 500],
  ])('takes the sign typed on the minutes for the whole time: %j is %d', (fields, ms) => {
    expect(joinTime(fields)).toBe(ms)
  })
})

import { describe, expect, it } from 'vitest'
import { sampleTrack } from '@/testing/fixtures'
import { buildTrackEvents, playheadPercentOf, replayTick, shiftPlays, toRecordingOffset, totalDurationOf } from './timeline'

const START = Date.UTC(2026, 2, 1, 20, 0, 0)
const iso = (offset: number) => new Date(START + offset).toISOString()

describe('timeline layout', () => {
  it.each([
    ['Z form', '2026-03-01T20:00:10.000Z', 10_000],
    ['back-end offset form with nine digits', '2026-03-01T20:00:10.000999999+00:00', 10_000],
    ['a numeric offset', '2026-03-01T21:00:10.000+01:00', 10_000],
    ['before the start', '2026-03-01T19:59:58.000Z', -2_000],
  ])('reads %s as an offset from the start', (_name, text, offset) => {
    expect(toRecordingOffset(text, START)).toBe(offset)
  })

  it('answers 0 for every time without a recording start', () => {
    expect(toRecordingOffset('2026-03-01T20:00:10.000Z', null)).toBe(0)
  })

  it('lists starts and stops by time, ties in track and history order, unreadable times left out', () => {
    const a = sampleTrack({ id: 'a', order: 2, playHistory: [{ startedAt: iso(5000), endedAt: iso(9000) }] })
    const b = sampleTrack({ id: 'b', order: 1, playHistory: [{ startedAt: iso(5000) }, { startedAt: 'garbage', endedAt: iso(1000) }] })
    expect(buildTrackEvents([b, a], START)).toEqual([
      { time: 1000, trackId: 'b', action: 'stop' },
      { time: 5000, trackId: 'b', action: 'start' },
      { time: 5000, trackId: 'a', action: 'start' },
      { time: 9000, trackId: 'a', action: 'stop' },
    ])
  })

  it.each([
    [null, null, 0, 0],
    [START, null, 50, 0],
    [START, START + 120_000, 60_000, 50],
    [START, START + 1000, 1050, 105],
  ])('duration and playhead for start %s end %s at %s', (start, end, now, percent) => {
    expect(playheadPercentOf(now, totalDurationOf(start, end))).toBe(percent)
  })
})

describe('replayTick', () => {
  const events = (plays: [string, number, number | undefined][]) =>
    buildTrackEvents(
      plays.map(([id, from, to]) =>
        sampleTrack({ id, playHistory: [{ startedAt: iso(from), ...(to === undefined ? {} : { endedAt: iso(to) }) }] }),
      ),
      START,
    )

  it('marks a play at the first tick at or after its start and clears it at or after its end', () => {
    const list = events([['a', 10_000, 70_000]])
    const active = new Set<string>()
    expect(replayTick(list, active, 9_950)).toEqual([])
    expect(replayTick(list, active, 10_000)).toEqual([{ trackId: 'a', playing: true }])
    expect(replayTick(list, active, 10_050)).toEqual([])
    expect(replayTick(list, active, 70_000)).toEqual([{ trackId: 'a', playing: false }])
    expect(active.size).toBe(0)
  })

  it('gives the end of a play and the next play of the same track within one tick in time order', () => {
    const track = sampleTrack({
      id: 'a',
      playHistory: [
        { startedAt: iso(0), endedAt: iso(10_000) },
        { startedAt: iso(10_020), endedAt: iso(70_000) },
      ],
    })
    const active = new Set<string>()
    replayTick(buildTrackEvents([track], START), active, 50)
    expect(replayTick(buildTrackEvents([track], START), active, 10_050)).toEqual([
      { trackId: 'a', playing: false },
      { trackId: 'a', playing: true },
    ])
    expect([...active]).toEqual(['a'])
  })

  it.each([
    ['a 30 ms play between two ticks never shows', [['a', 1010, 1040]], 1050, []],
    ['a play starting before the recording shows at the first tick', [['a', -500, 5000]], 50, ['a']],
    ['an open play stays on', [['a', 100, undefined]], 99_999, ['a']],
  ] as [string, [string, number, number | undefined][], number, string[]][])('%s', (_name, plays, now, shown) => {
    const active = new Set<string>()
    replayTick(events(plays), active, now - 50)
    replayTick(events(plays), active, now)
    expect([...active]).toEqual(shown)
  })
})

describe('shiftPlays', () => {
  it('moves every start and end, and leaves an unreadable time as it is', () => {
    const track = sampleTrack({ playHistory: [{ startedAt: iso(5000), endedAt: iso(9000) }, { startedAt: 'n/a' }] })
    shiftPlays([track], -2000)
    expect(track.playHistory).toEqual([{ startedAt: iso(3000), endedAt: iso(7000) }, { startedAt: 'n/a' }])
  })
})

import { afterEach, describe, expect, it, vi } from 'vitest'
import { isoFromMs, isoNow, parseIsoMs } from '@/utils/time'

const BASE = Date.UTC(2026, 2, 1, 20, 15, 33)

describe('parseIsoMs', () => {
  it.each([
    ['2026-03-01T20:15:33.418529300+00:00', BASE + 418],
    ['2026-03-01T20:15:33.418529+00:00', BASE + 418],
    ['2026-03-01T20:15:33.418+00:00', BASE + 418],
    ['2026-03-01T20:15:33+00:00', BASE],
    ['2026-03-01T20:15:33.418Z', BASE + 418],
    ['2026-03-01T20:15:33.4Z', BASE + 400],
    ['2026-03-01T20:15:33.999999999Z', BASE + 999],
    ['2026-03-01T20:15:33Z', BASE],
    ['2026-03-01t20:15:33z', BASE],
    ['2026-03-01T20:15:33', BASE],
    ['2026-03-01T20:15', BASE - 33_000],
    ['2026-03-01T22:15:33+02:00', BASE],
    ['2026-03-01T18:45:33-01:30', BASE],
    ['2026-03-01T20:15:33.418-00:00', BASE + 418],
    ['  2026-03-01T20:15:33Z  ', BASE],
    ['2024-02-29T00:00:00Z', Date.UTC(2024, 1, 29)],
    ['1970-01-01T00:00:00.000Z', 0],
  ])('reads %j', (text, expected) => {
    expect(parseIsoMs(text)).toBe(expected)
  })

  it('keeps the years 0 to 99 as written', () => {
    const date = new Date(parseIsoMs('0099-06-01T12:00:00Z'))
    expect([date.getUTCFullYear(), date.getUTCMonth(), date.getUTCDate(), date.getUTCHours()]).toEqual([99, 5, 1, 12])
  })

  it.each([
    '',
    'yesterday',
    '2026-03-01',
    '2026-13-01T00:00:00Z',
    '2026-00-10T00:00:00Z',
    '2026-02-30T00:00:00Z',
    '2025-02-29T00:00:00Z',
    '2026-03-01T24:00:00Z',
    '2026-03-01T20:60:00Z',
    '2026-03-01T20:15:61Z',
    '2026-03-01T20:15:33+24:00',
    '2026-03-01T20:15:33+01:60',
    '2026-03-01T20:15:33.Z',
    '2026-03-01T20:15:33ZZ',
  ])('refuses %j', (text) => {
    expect(parseIsoMs(text)).toBeNaN()
  })

  it('reads back what the page writes', () => {
    const ms = Date.UTC(2026, 11, 31, 23, 59, 59, 7)
    expect(parseIsoMs(isoFromMs(ms))).toBe(ms)
  })
})

describe('isoNow', () => {
  afterEach(() => {
    vi.useRealTimers()
  })

  it('writes the clock in UTC with three fraction digits and "Z"', () => {
    vi.useFakeTimers()
    vi.setSystemTime(BASE + 5)
    expect(isoNow()).toBe('2026-03-01T20:15:33.005Z')
    expect(isoNow()).toHaveLength(24)
  })
})

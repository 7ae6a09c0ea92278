import { describe, expect, it } from 'vitest'
import { fileNameOf, formatClock, isAbsoluteUrl, thumbnailSide } from './displayRules'

describe('fileNameOf', () => {
  it.each([
    ['/home/dj/mixes/friday.json', 'friday.json'],
    ['C:\\mixes\\friday.json', 'friday.json'],
    ['C:\\mixes/mixed\\sat.json', 'sat.json'],
    ['friday.json', 'friday.json'],
    ['/home/dj/mixes/', '/home/dj/mixes/'],
    ['C:\\mixes\\', 'C:\\mixes\\'],
    ['', ''],
  ])('%s shows as %s', (path, shown) => {
    expect(fileNameOf(path)).toBe(shown)
  })
})

describe('formatClock', () => {
  it.each([
    [0, '00:00:00.000'],
    [3_723_456, '01:02:03.456'],
    [360_000_000, '100:00:00.000'],
    [59_999, '00:00:59.999'],
    [3_599_999, '00:59:59.999'],
    [5.9, '00:00:00.005'],
    [-1_500, '00:00:00.000'],
  ])('%d ms reads %s', (ms, text) => {
    expect(formatClock(ms)).toBe(text)
  })
})

describe('isAbsoluteUrl', () => {
  it.each([
    ['https://example.com/a.json', true],
    ['http://127.0.0.1:8080/x', true],
    ['ftp://host/file', true],
    ['mailto:dj@example.com', true],
    ['plain words', false],
    ['/relative/path', false],
    ['example.com/a.json', false],
    ['', false],
  ])('%s: %s', (text, absolute) => {
    expect(isAbsoluteUrl(text)).toBe(absolute)
  })
})

describe('thumbnailSide', () => {
  it.each([
    [1000, 500, 200],
    [150, 100, 100],
    [40, 400, 40],
    [200, 200, 200],
    [1, 1, 1],
  ])('%dx%d goes into a square of %d', (w, h, side) => {
    expect(thumbnailSide(w, h)).toBe(side)
  })
})

import { describe, expect, it } from 'vitest'
import { mergeWindowOrder, visibleRows } from './virtualRows'

const base = { count: 2000, pitch: 100, scrollTop: 0, viewportHeight: 800, listTop: 300 }

describe('visibleRows', () => {
  it.each([
    ['an empty list', { count: 0 }, 0, 0],
    ['the top of the page', {}, 0, 9],
    ['scrolled into the list', { scrollTop: 10_300 }, 96, 112],
    ['scrolled to the end', { scrollTop: 199_600 }, 1989, 2000],
    ['scrolled past the end', { scrollTop: 500_000 }, 2000, 2000],
    ['a short list', { count: 3 }, 0, 3],
    ['no layout', { viewportHeight: 0 }, 0, 50],
    ['no layout and a short list', { viewportHeight: 0, count: 3 }, 0, 3],
    ['no row measured', { pitch: 0 }, 0, 50],
  ])('%s', (_label, change, start, end) => {
    expect(visibleRows({ ...base, ...change })).toEqual({ start, end })
  })
})

describe('mergeWindowOrder', () => {
  it.each([
    [0, ['b', 'a'], ['b', 'a', 'c', 'd', 'e']],
    [2, ['d', 'c'], ['a', 'b', 'd', 'c', 'e']],
    [3, ['e', 'd'], ['a', 'b', 'c', 'e', 'd']],
  ])('the window at %d reordered as %j', (start, moved, whole) => {
    expect(mergeWindowOrder(['a', 'b', 'c', 'd', 'e'], start, moved)).toEqual(whole)
  })
})

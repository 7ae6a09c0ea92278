import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope, nextTick, ref, watch } from 'vue'
import { followPageVisibility } from '@/logic/pageVisibility'
import { LIVE_FRAME_MS, pulseAt, useLiveFrame } from './useLiveFrame'

const T0 = Date.UTC(2026, 2, 1, 20, 0, 0)

beforeEach(() => {
  vi.useFakeTimers({ now: T0 })
})

afterEach(() => {
  vi.useRealTimers()
})

// A mover as a component would hold it: its frame, the moments drawn, and its end.
function mover(moving: () => boolean, origin?: () => number | null) {
  const scope = effectScope()
  const drawn: number[] = []
  const frame = scope.run(() => {
    const frame = useLiveFrame(moving, origin)
    watch(frame, (moment) => drawn.push(moment - T0), { flush: 'sync' })
    return frame
  })!
  return { frame, drawn, end: () => scope.stop() }
}

describe('the live set’s shared frames', () => {
  it('keep one timer for every mover, fall on the steps of the origin, and stop with the last mover', async () => {
    expect(vi.getTimerCount()).toBe(0)
    const glow = mover(() => true)
    const clock = mover(
      () => true,
      () => T0 + 30,
    )
    expect(vi.getTimerCount()).toBe(1)
    await vi.advanceTimersByTimeAsync(1_000)
    // Both see the same frames: one draw of the page for all of them, on the clock's own steps.
    const steps = Array.from({ length: 1_000 / LIVE_FRAME_MS }, (_, i) => 30 + i * LIVE_FRAME_MS)
    expect(clock.drawn).toEqual(steps)
    expect(glow.drawn).toEqual(clock.drawn)
    expect(vi.getTimerCount()).toBe(1)

    clock.end()
    expect(vi.getTimerCount()).toBe(1)
    glow.end()
    expect(vi.getTimerCount()).toBe(0)
    const before = glow.drawn.length
    await vi.advanceTimersByTimeAsync(1_000)
    expect(glow.drawn.length).toBe(before)
  })

  it('moves only while its mover moves and the page is shown, and is up to date at once when shown again', async () => {
    let state: DocumentVisibilityState = 'visible'
    const visibility = vi.spyOn(document, 'visibilityState', 'get').mockImplementation(() => state)
    const stopFollowing = followPageVisibility()
    const playing = ref(false)
    const glow = mover(() => playing.value)
    try {
      expect(vi.getTimerCount()).toBe(0)
      playing.value = true
      await nextTick()
      expect(vi.getTimerCount()).toBe(1)

      state = 'hidden'
      document.dispatchEvent(new Event('visibilitychange'))
      expect(vi.getTimerCount()).toBe(0)
      const drawn = glow.drawn.length
      await vi.advanceTimersByTimeAsync(60_000)
      expect(glow.drawn.length).toBe(drawn)

      state = 'visible'
      document.dispatchEvent(new Event('visibilitychange'))
      expect(glow.frame.value).toBe(Date.now())
      expect(vi.getTimerCount()).toBe(1)

      playing.value = false
      await nextTick()
      expect(vi.getTimerCount()).toBe(0)
    } finally {
      glow.end()
      stopFollowing()
      visibility.mockRestore()
    }
  })
})

describe('pulseAt', () => {
  it.each([
    ['at the origin', 5_000, 5_000, 0],
    ['a quarter in', 5_500, 5_000, 0.5],
    ['half-way', 6_000, 5_000, 1],
    ['a whole period on', 7_000, 5_000, 0],
    ['before the origin', 4_000, 5_000, 1],
  ])('%s', (_label, moment, origin, expected) => {
    expect(pulseAt(moment, origin, 2_000)).toBeCloseTo(expected, 6)
  })
})

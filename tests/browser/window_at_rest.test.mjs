// A window left alone draws nothing: no endless animation runs while the overlay waits for a
// client, nor after a recording with the set unsaved. Each running one makes the web view draw
// frames for hours, which costs the DJ's machine CPU in software drawing. During a live set what
// moves (the clock, its pulse, the playing buttons' glow, a replay's warning and Stop button) moves
// together in four frames a second, never in an animation that the web view steps at the display's
// rate.
import assert from 'node:assert/strict'
import { describe, test } from 'node:test'

import { WAIT, fridaySet, plainFridaySet, recover, recoverable, sampleTrack, useHarness, withApp } from '../lib/browser_suite.mjs'
import { defaultConfig } from '../lib/fake_shell.mjs'

const harness = useHarness()

// The endless animations running now, each as "<element's classes> <animation's name>".
function endlessAnimations(page) {
  return page.evaluate(() =>
    document
      .getAnimations()
      .filter((animation) => animation.playState === 'running' && !Number.isFinite(animation.effect?.getComputedTiming().endTime))
      .map((animation) => `${animation.effect?.target?.className ?? '?'} ${animation.animationName ?? ''}`),
  )
}

// Over a second, for each element `css` finds (in the page's order), the frames in which it changed.
function framesOfChange(page, css) {
  return page.evaluate(async (css) => {
    const watched = [...document.querySelectorAll(css)]
    const seen = watched.map(() => [])
    let frame = 0
    const observers = watched.map((element, i) => {
      const observer = new MutationObserver(() => seen[i].push(frame))
      observer.observe(element, { attributes: true, characterData: true, childList: true, subtree: true })
      return observer
    })
    const end = performance.now() + 1000
    while (performance.now() < end) {
      await new Promise((r) => requestAnimationFrame(r))
      frame += 1
    }
    for (const observer of observers) observer.disconnect()
    return seen.map((frames) => [...new Set(frames)])
  }, css)
}

describe('a window at rest', () => {
  test('runs no endless animation while waiting for an overlay client, nor after a recording', async () => {
    const config = { ...(await defaultConfig()), language: 'en' }
    const app = await harness.open({ width: 1200, height: 800, shell: { config, autosave: recoverable(plainFridaySet()) } })
    await withApp(app, async ({ page }) => {
      await recover(page)
      await page.locator('.ws-status.status-waiting').waitFor(WAIT)
      assert.deepEqual(await endlessAnimations(page), [], 'waiting for a client')

      // A recording with a play, stopped and not saved: the set is dirty.
      await page.locator('[data-test="start"]').click()
      await page.locator('.track-item [data-test="play"]').first().click()
      await page.locator('.track-item.playing').waitFor(WAIT)
      await page.locator('[data-test="stop"]').click()
      await page.locator('[data-test="confirm-stop"]').click()
      await page.locator('[data-test="start"]').waitFor(WAIT)
      await page.locator('[data-test="dirty"]').waitFor(WAIT)
      assert.deepEqual(await endlessAnimations(page), [], 'after a recording, unsaved')
    })
  })

  test('moves the clock and the playing glows together, in no endless animation, during a live set', async () => {
    const config = { ...(await defaultConfig()), language: 'en' }
    const app = await harness.open({ width: 1200, height: 800, shell: { config, autosave: recoverable(plainFridaySet()) } })
    await withApp(app, async ({ page }) => {
      await recover(page)
      await page.locator('[data-test="start"]').click()
      const plays = page.locator('.track-item [data-test="play"]')
      await plays.nth(0).click()
      await plays.nth(1).click()
      await page.locator('.track-item.playing').nth(1).waitFor(WAIT)
      await page.locator('.clock.running').waitFor(WAIT)
      assert.deepEqual(await endlessAnimations(page), [], 'a live set')

      // Over a second, the moments at which the clock's text and each glow changed: the same ones.
      const changes = await framesOfChange(page, '[data-test="clock"], .track-item.playing [data-pulse]')
      assert.equal(changes.length, 3, 'the clock and two glows')
      const [clock, ...glows] = changes
      // Four frames a second, five where the second's edges both fall on one: never the ten or more
      // that each cost the web view a frame's CPU.
      assert.ok(clock.length >= 2 && clock.length <= 5, `the clock changed in ${clock.length} frames of a second`)
      // A glow may hold one frame at the turn of its pulse (the same opacity twice), never move alone.
      for (const glow of glows) {
        assert.deepEqual(
          glow.filter((frame) => !clock.includes(frame)),
          [],
          `a glow changed apart from the clock: ${glow} against ${clock}`,
        )
        assert.ok(glow.length >= clock.length - 1, `a glow changed in ${glow.length} of the clock's ${clock.length} frames`)
      }
    })
  })

  test("pulses a replay's warning and Stop button in the playing glows' frames, in no endless animation", async () => {
    // Recorded from 20:00 to 20:10; both tracks play from the replay's first moment.
    const at = (minute) => new Date(Date.UTC(2026, 2, 1, 20, minute)).toISOString()
    const played = (id, title, deckId, order) =>
      sampleTrack(id, title, 'Artist ' + order, deckId, order, { playHistory: [{ startedAt: at(0), endedAt: at(5) }] })
    const recorded = fridaySet([played('t-1', 'Night Drive', 'deck-1', 1), played('t-2', 'Glass Harbour', 'deck-2', 2)], {
      recordingStartTime: Date.UTC(2026, 2, 1, 20, 0),
      recordingEndTime: Date.UTC(2026, 2, 1, 20, 10),
    })
    const config = { ...(await defaultConfig()), language: 'en' }
    const app = await harness.open({ width: 1200, height: 800, shell: { config, autosave: recoverable(recorded) } })
    await withApp(app, async ({ page }) => {
      await recover(page)
      await page.locator('[data-test="summary"]').click()
      await page.locator('.btn-replay').click()
      await page.locator('.btn-stop-replay').waitFor(WAIT)
      assert.deepEqual(await endlessAnimations(page), [], 'a replay, in the summary')
      const pulses = await framesOfChange(page, '.replay-locked-warning [data-pulse], .btn-stop-replay [data-pulse]')
      assert.equal(pulses.length, 2, 'the warning and the Stop button pulse in the live frames')
      const [warning, stop] = pulses
      assert.ok(warning.length >= 2 && warning.length <= 5, `the warning's glow changed in ${warning.length} frames of a second`)
      assert.deepEqual(stop, warning, "the Stop button pulses in the warning's frames")

      await page.locator('[data-test="summary"]').click()
      await page.locator('.track-item.playing').nth(1).waitFor(WAIT)
      assert.deepEqual(await endlessAnimations(page), [], 'a replay, in the list')
      const [listWarning, ...glows] = await framesOfChange(page, '.replay-locked-warning [data-pulse], .track-item.playing [data-pulse]')
      assert.equal(glows.length, 2, 'the warning and two playing glows')
      assert.ok(
        listWarning.length >= 2 && listWarning.length <= 5,
        `the warning's glow changed in ${listWarning.length} frames of a second`,
      )
      for (const glow of glows) assert.deepEqual(glow, listWarning, "a playing glow moves in the warning's frames")
    })
  })
})

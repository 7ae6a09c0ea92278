// A window left alone draws nothing: no endless animation runs while the overlay waits for a
// client, nor after a recording with the set unsaved. Each running one makes the web view draw
// frames for hours, which costs the DJ's machine CPU in software drawing.
import assert from 'node:assert/strict'
import { describe, test } from 'node:test'

import { WAIT, plainFridaySet, recover, recoverable, useHarness, withApp } from '../lib/browser_suite.mjs'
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
})

// What the window tells the DJ about what it did not do itself: a remote control that cleared the
// recording, a server that listens on another port than the one browser sources are set up with.
import assert from 'node:assert/strict'
import { test } from 'node:test'

import { WAIT, plainFridaySet, useHarness, withApp } from '../lib/browser_suite.mjs'
import { defaultConfig } from '../lib/fake_shell.mjs'

const harness = useHarness()

for (const theme of ['dark', 'light']) {
  test(`a remote reset and a moved server are told, each in one notice (${theme})`, async () => {
    const config = { ...(await defaultConfig()), language: 'en', theme, recentPlaylists: ['/music/friday.json'] }
    const app = await harness.open({
      width: 1200,
      height: 800,
      shell: { config, files: { '/music/friday.json': JSON.stringify(plainFridaySet()) }, wsStatus: { port: 9877 } },
    })
    await withApp(app, async ({ page, shell }) => {
      const moved = page.locator('[data-test="notice-overlay-port"] .notice-text')
      await moved.waitFor(WAIT)
      assert.match(await moved.textContent(), /point the browser source at http:\/\/localhost:9877\/trvl\./)
      await page.locator('[data-test="open"]').click()
      await page.locator('[data-test="open-recent"]').click()
      await page.locator('.track-item').first().waitFor(WAIT)
      await shell.emit('ws:reset-session', {})
      await shell.emit('ws:reset-session', {})
      await page.locator('[data-test="notice-remote-reset"]').waitFor(WAIT)
      assert.equal(await page.locator('.session-notice').count(), 2)
      await app.screenshot(`notice-remote-${theme}`)
    })
  })
}

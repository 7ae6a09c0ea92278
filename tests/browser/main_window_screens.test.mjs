// Pictures of every view and dialog of the main window in both themes, into tests/artifacts/,
// for a person to look at. Each step also checks that what it pictures is on screen.
import { describe, test } from 'node:test'

import { WAIT, fridaySet, recoverable, sampleTrack as track, useHarness } from '../lib/browser_suite.mjs'
import { defaultConfig } from '../lib/fake_shell.mjs'

const harness = useHarness()

const PICTURE =
  'data:image/svg+xml;base64,' +
  Buffer.from(
    '<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64"><rect width="64" height="64" fill="#7c3aed"/><circle cx="32" cy="32" r="18" fill="#fbbf24"/></svg>',
  ).toString('base64')

function setPlaylist() {
  return fridaySet(
    [
      track('t-1', 'Night Drive', 'The Low Tide', 'deck-1', 1, {
        trackUrl: 'https://example.com/music/night-drive',
        imageBase64: PICTURE,
        playHistory: [{ startedAt: '2026-03-01T20:01:00.000Z', endedAt: '2026-03-01T20:05:30.000Z' }],
      }),
      track('t-2', 'Glass Harbour', 'Mira Sol', 'deck-2', 2, { isPlaying: true, playHistory: [{ startedAt: '2026-03-01T20:05:00.000Z' }] }),
      track('t-3', '', '', 'deck-1', 3),
    ],
    { recordingStartTime: Date.UTC(2026, 2, 1, 20, 0, 0), recordingEndTime: Date.UTC(2026, 2, 1, 21, 2, 3, 456) },
  )
}

async function openThemed(theme, extra = {}) {
  const config = {
    ...(await defaultConfig()),
    theme,
    language: 'en',
    recentPlaylists: ['/music/sets/friday.json', 'C:\\mixes\\saturday.json'],
  }
  const app = await harness.open({
    width: 1200,
    height: 800,
    colorScheme: theme,
    shell: { config, files: { '/music/sets/friday.json': JSON.stringify(setPlaylist()) }, ...extra },
  })
  await app.page.locator('.playlist-view').waitFor(WAIT)
  return app
}

// Pictures the window once `selector` is on screen and its entrance animation has finished.
async function shoot(app, name, selector) {
  await app.page.locator(selector).first().waitFor(WAIT)
  await app.page.waitForFunction(
    () => document.getAnimations().every((a) => a.playState !== 'running' || a.effect?.getTiming().iterations === Infinity),
    null,
    WAIT,
  )
  await app.screenshot(name)
}

for (const theme of ['dark', 'light']) {
  describe(`screens in the ${theme} theme`, () => {
    test('the editor, its dialogs and the track dialogs', async () => {
      const app = await openThemed(theme)
      const { page } = app
      try {
        await shoot(app, `main-empty-${theme}`, '.empty-state')
        await page.locator('[data-test="open"]').click()
        await shoot(app, `main-open-dialog-${theme}`, '.open-dialog')
        await page.locator('[data-test="address"]').fill('not an address')
        await page.locator('[data-test="address"]').press('Enter')
        await shoot(app, `main-open-dialog-error-${theme}`, '[data-test="address-error"]')
        await page.locator('[data-test="show-recent"]').click()
        await shoot(app, `main-recent-dialog-${theme}`, '.recent-dialog')
        await page.locator('.recent-dialog [data-test="recent-row"] button').first().click()
        await page.locator('[data-test="qr"]').waitFor(WAIT)
        await page.locator('#mix-name').fill('Friday set (edited)')
        await shoot(app, `main-editor-${theme}`, '.track-item.playing')
        await page.locator('[data-test="new"]').click()
        await shoot(app, `main-unsaved-question-${theme}`, '.confirm-dialog')
        await page.locator('.confirm-dialog [data-action="cancel"]').click()

        const row = page.locator('.track-item').first()
        await row.locator('[data-test="link-box"]').click()
        await shoot(app, `main-link-dialog-${theme}`, '.link-dialog')
        await page.locator('.link-dialog [data-test="cancel-link"]').click()
        await row.locator('[data-test="picture-box"]').click()
        await shoot(app, `main-picture-dialog-${theme}`, '.picture-dialog')
        await page.locator('[data-test="remove-picture"]').click()
        await shoot(app, `main-delete-picture-${theme}`, '.confirm-modal')
        await page.locator('[data-test="cancel-delete-picture"]').click()
        await page.locator('[data-test="close-picture"]').click()
        await row.locator('[data-test="deck-box"]').click()
        await shoot(app, `main-deck-dialog-${theme}`, '.deck-dialog')
        await page.locator('.deck-dialog .deck-tile.selected').click()
        await row.locator('[data-test="delete"]').click()
        await shoot(app, `main-delete-track-${theme}`, '.confirm-modal')
        await page.locator('[data-test="cancel-delete"]').click()

        await page.locator('[data-test="summary"]').click()
        await shoot(app, `main-summary-${theme}`, '.summary-section')
        await page.locator('[data-test="summary"]').click()
        await page.locator('[data-test="start"]').click()
        await shoot(app, `main-start-confirm-${theme}`, '.confirm-modal')
        await page.locator('[data-test="start-anyway"]').click()
        await page.locator('[data-test="stop"]').click()
        await shoot(app, `main-stop-confirm-${theme}`, '.confirm-modal')
        await page.locator('[data-test="cancel-stop"]').click()
        await shoot(app, `main-recording-${theme}`, '.clock.running')
      } finally {
        await app.close()
      }
    })

    test('the frame: About, collapsed sidebar, other views, replay lock, narrow window', async () => {
      const app = await openThemed(theme)
      const { page } = app
      try {
        await page.locator('[data-test="about"]').click()
        await shoot(app, `main-about-${theme}`, '.about-dialog')
        await page.locator('.about-dialog [data-test="close"]').click()
        await page.locator('[data-test="collapse"]').click()
        await shoot(app, `main-sidebar-collapsed-${theme}`, '.sidebar.collapsed')
        await page.locator('[data-test="collapse"]').click()
        await page.locator('a.nav-link[href="/setup"]').click()
        await shoot(app, `main-setup-${theme}`, '.setup-view')
        await page.locator('a.nav-link[href="/preview"]').click()
        await shoot(app, `main-preview-${theme}`, '.preview-view')
        await page.locator('a.nav-link[href="/"]').click()
        await page.locator('[data-test="open"]').click()
        await page.locator('[data-test="open-recent"]').click()
        await page.locator('.track-item').nth(2).waitFor(WAIT)
        await page.locator('[data-test="summary"]').click()
        await page
          .locator('.summary-section button', { hasText: /replay/i })
          .first()
          .click()
          .catch(() => {})
        await page
          .locator('[data-test="summary"]')
          .click()
          .catch(() => {})
        await page.setViewportSize({ width: 900, height: 700 })
        await shoot(app, `main-narrow-${theme}`, '.playlist-view')
      } finally {
        await app.close()
      }
    })

    test('the recovery dialog', async () => {
      const autosave = recoverable(setPlaylist(), 'C:\\mixes\\friday.json')
      const app = await harness.open({
        width: 1200,
        height: 800,
        colorScheme: theme,
        shell: { autosave, config: { ...(await defaultConfig()), theme } },
      })
      try {
        await shoot(app, `main-recovery-${theme}`, '.recovery-dialog')
      } finally {
        await app.close()
      }
    })
  })
}

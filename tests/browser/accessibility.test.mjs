// axe-core over every view and dialog of the main window in both themes: no critical or serious
// violation, apart from the text colours fixed by the design (below).
import assert from 'node:assert/strict'
import { describe, test } from 'node:test'

import { WAIT, fridaySet, recoverable, sampleTrack as track, useHarness, withApp } from '../lib/browser_suite.mjs'
import { defaultConfig } from '../lib/fake_shell.mjs'

const harness = useHarness()

// Text whose colours are fixed by the design, though their contrast is under what the checker asks.
const FIXED_BY_DESIGN = [
  '.nav-link.router-link-active .nav-label', // white on the primary blue
  '.clock-label', // the muted text colour
  '.empty-state', // the muted text colour
  '.deck-dialog .deck-tile.selected .tile-name', // the primary blue on the tertiary background
  '.no-playing', // the overlay's text colour at half opacity
  '.open-dialog .field-error', // the danger colour on the tertiary background
]

function setPlaylist() {
  return fridaySet(
    [
      track('t-1', 'Night Drive', 'The Low Tide', 'deck-1', 1, {
        trackUrl: 'https://example.com/music/night-drive',
        playHistory: [{ startedAt: '2026-03-01T20:01:00.000Z', endedAt: '2026-03-01T20:05:30.000Z' }],
      }),
      track('t-2', 'Glass Harbour', 'Mira Sol', 'deck-2', 2, { isPlaying: true, playHistory: [{ startedAt: '2026-03-01T20:05:00.000Z' }] }),
      track('t-3', '', '', 'deck-1', 3),
    ],
    { recordingStartTime: Date.UTC(2026, 2, 1, 20, 0, 0), recordingEndTime: Date.UTC(2026, 2, 1, 21, 2, 3, 456) },
  )
}

async function openThemed(theme, shell = {}) {
  const config = {
    ...(await defaultConfig()),
    theme,
    language: 'en',
    recentPlaylists: ['/music/sets/friday.json', '/music/sets/saturday.json'],
  }
  return harness.open({
    width: 1200,
    height: 800,
    colorScheme: theme,
    shell: { config, files: { '/music/sets/friday.json': JSON.stringify(setPlaylist()) }, ...shell },
  })
}

// Critical and serious violations on screen once `selector` is there and has come to rest.
async function check(app, found, name, selector) {
  await app.page.locator(selector).first().waitFor(WAIT)
  await app.page.waitForFunction(
    () => document.getAnimations().every((a) => a.playState !== 'running' || a.effect?.getTiming().iterations === Infinity),
    null,
    WAIT,
  )
  for (const violation of await app.axe()) {
    if (violation.impact !== 'critical' && violation.impact !== 'serious') continue
    for (const node of violation.nodes) {
      const allowed =
        violation.id === 'color-contrast' &&
        (await app.page.evaluate(
          ([target, selectors]) => selectors.some((s) => document.querySelector(target)?.matches(s)),
          [node.target, FIXED_BY_DESIGN],
        ))
      if (!allowed) found.push(`${name}: ${violation.id} ${node.target}\n    ${node.summary}`)
    }
  }
}

for (const theme of ['dark', 'light']) {
  describe(`accessibility in the ${theme} theme`, () => {
    test('the editor, its dialogs, the summary and the recording bar', async () => {
      const app = await openThemed(theme)
      const { page } = app
      const found = []
      try {
        await check(app, found, 'empty editor', '.empty-state')
        await page.locator('[data-test="open"]').click()
        await check(app, found, 'open dialog', '.open-dialog')
        await page.locator('[data-test="address"]').fill('not an address')
        await page.locator('[data-test="address"]').press('Enter')
        await check(app, found, 'open dialog error', '[data-test="address-error"]')
        await page.locator('[data-test="show-recent"]').click()
        await check(app, found, 'recent dialog', '.recent-dialog')
        await page.locator('.recent-dialog [data-test="recent-row"] button').first().click()
        await page.locator('[data-test="qr"]').waitFor(WAIT)
        await check(app, found, 'editor', '.track-item.playing')
        await page.locator('#mix-name').fill('Friday set (edited)')
        await page.locator('[data-test="new"]').click()
        await check(app, found, 'unsaved changes', '.confirm-dialog')
        await page.locator('.confirm-dialog [data-action="cancel"]').click()

        const row = page.locator('.track-item').first()
        await row.locator('[data-test="link-box"]').click()
        await check(app, found, 'link dialog', '.link-dialog')
        await page.locator('[data-test="link-input"]').fill('words')
        await page.locator('[data-test="save-link"]').click()
        await check(app, found, 'link dialog error', '[data-test="link-error"]')
        await page.locator('.link-dialog [data-test="cancel-link"]').click()
        await row.locator('[data-test="picture-box"]').click()
        await check(app, found, 'picture dialog', '.picture-dialog')
        await page.locator('[data-test="close-picture"]').click()
        await row.locator('[data-test="deck-box"]').click()
        await check(app, found, 'deck dialog', '.deck-dialog')
        await page.locator('.deck-dialog .deck-tile.selected').click()
        await row.locator('[data-test="delete"]').click()
        await check(app, found, 'delete track', '.confirm-modal')
        await page.locator('[data-test="cancel-delete"]').click()

        await page.locator('[data-test="summary"]').click()
        await check(app, found, 'summary', '.summary-section')
        await page.locator('.track-segment-clickable').first().click()
        await check(app, found, 'play editor', '.edit-dialog')
        await page.locator('.edit-dialog [data-action="cancel"]').click()
        await page.locator('[data-row="intro"]').first().click()
        await check(app, found, 'intro editor', '.edit-dialog')
        await page.locator('.edit-dialog [data-action="cancel"]').click()
        await page.locator('[data-test="summary"]').click()
        await page.locator('[data-test="start"]').click()
        await check(app, found, 'start confirmation', '.confirm-modal')
        await page.locator('[data-test="start-anyway"]').click()
        await page.locator('[data-test="stop"]').click()
        await check(app, found, 'stop confirmation', '.confirm-modal')
        await page.locator('[data-test="cancel-stop"]').click()
        await check(app, found, 'recording', '.clock.running')
      } finally {
        await app.close()
      }
      assert.equal(found.length, 0, found.join('\n'))
    })

    test('the frame, the other views, the replay lock and the recovery dialog', async () => {
      const app = await openThemed(theme)
      const { page } = app
      const found = []
      try {
        await page.locator('[data-test="about"]').click()
        await check(app, found, 'about', '.about-dialog')
        await page.locator('.about-dialog [data-test="close"]').click()
        await page.locator('[data-test="collapse"]').click()
        await check(app, found, 'collapsed sidebar', '.sidebar.collapsed')
        await page.locator('[data-test="collapse"]').click()
        await page.locator('a.nav-link[href="/setup"]').click()
        await check(app, found, 'setup', '.setup-view')
        await page.locator('.language-button').click()
        await check(app, found, 'language list', '.language-list')
        await page.locator('.language-button').click()
        await page.locator('a.nav-link[href="/preview"]').click()
        await check(app, found, 'preview', '.preview-view')
        await page.locator('a.nav-link[href="/"]').click()
        await page.locator('[data-test="open"]').click()
        await page.locator('[data-test="open-recent"]').click()
        await page.locator('.track-item').nth(2).waitFor(WAIT)
        await page.locator('[data-test="summary"]').click()
        await page.locator('.btn-replay').click()
        await page.locator('[data-test="summary"]').click()
        await check(app, found, 'replay lock', '.replay-locked-warning')
      } finally {
        await app.close()
      }
      const autosave = recoverable(setPlaylist(), '/music/sets/friday.json')
      const recovery = await openThemed(theme, { autosave })
      try {
        await check(recovery, found, 'recovery', '.recovery-dialog')
      } finally {
        await recovery.close()
      }
      assert.equal(found.length, 0, found.join('\n'))
    })
  })
}

describe('what a screen reader hears', () => {
  test("each row's controls are named by its track; plays, the recording, saves and the overlay are told", async () => {
    await withApp(await openThemed('dark', { wsStatus: { ready: true, port: 9876, connected_clients: 0 } }), async (app) => {
      const { page, shell } = app
      const heard = () => page.locator('[data-test="announcer"]').textContent()
      await page.locator('[data-test="open"]').click()
      await page.locator('[data-test="open-recent"]').click()
      for (const name of [
        'Play Night Drive',
        'Stop Glass Harbour',
        'Remove track Night Drive',
        'Edit link Untitled track 3',
        'Deck Night Drive: Vinyl 1',
      ]) {
        assert.equal(await page.getByRole('button', { name, exact: true }).count(), 1, name)
      }
      assert.equal(await page.getByRole('textbox', { name: 'Artist Glass Harbour', exact: true }).count(), 1)

      await page.locator('[data-test="start"]').click()
      await page.locator('[data-test="start-anyway"]').click()
      await page.locator('[data-test="announcer"]', { hasText: 'Recording started' }).waitFor(WAIT)
      assert.match(await heard(), /Stopped Glass Harbour/)
      await page.getByRole('button', { name: 'Play Night Drive', exact: true }).click()
      await page.locator('[data-test="announcer"]', { hasText: 'Playing Night Drive' }).waitFor(WAIT)
      shell.dialogs.save.push('/music/sets/new.json')
      await page.locator('[data-test="save"]').click()
      await page.locator('[data-test="announcer"]', { hasText: 'Playlist saved' }).waitFor(WAIT)
      await shell.emit('ws:client-connected', { client_count: 1 })
      await page.locator('[data-test="announcer"]', { hasText: 'Overlay: 1 connected' }).waitFor(WAIT)

      await page.locator('[data-test="stop"]').click()
      await page.locator('[data-test="confirm-stop"]').click()
      await page.locator('[data-test="announcer"]', { hasText: 'Recording stopped' }).waitFor(WAIT)
      assert.match(await heard(), /Stopped Night Drive/)
      await page.locator('[data-test="summary"]').click()
      // Both scrolling areas are tab stops; zoomed in, the timeline scrolls by the arrow keys.
      await page.locator('.zoom-group[data-group="zoom"] .zoom-btn').last().click()
      await page.locator('.zoom-btn').last().focus()
      for (const name of ['Played tracks', 'Timeline']) {
        await page.keyboard.press('Tab')
        assert.equal(await page.getByRole('region', { name, exact: true }).evaluate((area) => area === document.activeElement), true, name)
      }
      await page.keyboard.press('ArrowRight')
      await page.waitForFunction(() => document.querySelector('.timeline-scroll').scrollLeft > 0, null, WAIT)
    })
  })
})

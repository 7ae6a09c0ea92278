// What stands under the pointer in a long set, in Chromium against the built front-end: the DJ
// holds the pointer still, something happens (a click of their own, a notice, a remote reset, a
// visit to another view, a scroll), and a click at the same point a moment later lands on what
// was there before, or on what the DJ's own action put there on purpose.
// Chromium keeps rows in place by itself when content above them grows (WebKit does not): the
// cases where something above the rows changes run with the list at its top, where it does not.
import assert from 'node:assert/strict'
import { describe, test } from 'node:test'

import { WAIT, fridaySet, sampleTrack, scrolledAtRest, useHarness, withApp } from '../lib/browser_suite.mjs'
import { defaultConfig } from '../lib/fake_shell.mjs'
import { A_MOMENT, assertStays, focusedRowPlaced, playButtonPoint, underPoint } from '../lib/under_pointer.mjs'

const harness = useHarness()

const TRACKS = 70
const START = Date.UTC(2026, 2, 1, 20, 0, 0)

function longSet() {
  const tracks = Array.from({ length: TRACKS }, (_, i) =>
    sampleTrack(`t-${i + 1}`, `Track ${i + 1}`, `Artist ${i + 1}`, i % 2 ? 'deck-2' : 'deck-1', i + 1, {
      // Two plays in the recording, so that the summary has a timeline and the clock shows.
      playHistory:
        i < 2 ? [{ startedAt: new Date(START + i * 60_000).toISOString(), endedAt: new Date(START + (i + 1) * 60_000).toISOString() }] : [],
    }),
  )
  return fridaySet(tracks, { recordingStartTime: START, recordingEndTime: START + 84_000 })
}

async function openLongSet(theme = 'dark') {
  const config = { ...(await defaultConfig()), language: 'en', theme, autoSaveInterval: 1, recentPlaylists: ['/music/long.json'] }
  const app = await harness.open({
    width: 1200,
    height: 800,
    colorScheme: theme,
    shell: { config, files: { '/music/long.json': JSON.stringify(longSet()) } },
  })
  await app.page.locator('[data-test="open"]').click(WAIT)
  await app.page.locator('[data-test="open-recent"]').click()
  await app.page.locator('.track-item').first().waitFor(WAIT)
  return app
}

const under = (page, { x, y }, frames = 1) => page.evaluate(underPoint, { x, y, frames })
const aimAtPlay = (page, which = 'middle') => page.evaluate(playButtonPoint, which)

const listAtRest = (page) => scrolledAtRest(page, '.main-content')

async function clickNav(page, index) {
  await page.locator('.nav-link').nth(index).click()
}

// Each action is done with the pointer held at `point`; the click at the same point 0.3 s later
// must reach `after` (by default what was there before).
const visits = {
  // Clicked where it stands: Playwright's own click first scrolls a pinned button to its place
  // in the page's flow, which moves the list as no DJ's click does.
  summary: async (page) => {
    const toggle = page.locator('[data-test="summary"]')
    const box = await toggle.boundingBox()
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2)
    await page.locator('.summary-section').waitFor(WAIT)
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2)
    await page.locator('.track-item').first().waitFor(WAIT)
  },
  setup: async (page) => {
    await clickNav(page, 1)
    await page.locator('.save-config').waitFor(WAIT)
    await clickNav(page, 0)
  },
  preview: async (page) => {
    await clickNav(page, 2)
    await page.locator('.preview-view, .overlay-preview').first().waitFor(WAIT)
    await clickNav(page, 0)
  },
}

describe('what is under the pointer', () => {
  test('Add track, clicked once and again 0.4 s later, adds two rows and plays nothing', async () => {
    await withApp(await openLongSet(), async (app) => {
      const { page, shell } = app
      const add = await page.locator('[data-test="add-track"]').boundingBox()
      const point = { x: add.x + add.width / 2, y: add.y + add.height / 2 }
      const [button] = await under(page, point)
      assert.equal(button.control, 'add-track')
      await page.mouse.click(point.x, point.y)
      await page.waitForFunction(
        () => document.activeElement?.closest('[data-track]')?.querySelector('[data-test="title"]').value === '',
        null,
        WAIT,
      )
      assertStays(await under(page, point, A_MOMENT), button, 'after the first click')
      // The new row stands whole between the pinned block and the window's bottom edge.
      const placed = await page.evaluate(focusedRowPlaced)
      assert.deepEqual(placed, { top: true, bottom: true })
      await page.mouse.click(point.x, point.y)
      await page.waitForFunction(
        () => [...document.querySelectorAll('.track-item [data-test="title"]')].filter((title) => title.value === '').length === 2,
        null,
        WAIT,
      )
      await page.locator('.track-list-item:last-child [data-test="title"]:focus').waitFor(WAIT)
      assertStays(await under(page, point), button, 'after the second click')
      assert.deepEqual(shell.callsOf('broadcast_playing_update'), [])
    })
  })

  const cases = [
    // [what, where the pointer stands, what is done]
    [
      'a notice arriving',
      'middle',
      async (page, shell) => {
        shell.fail('save_autosave', 'No space left on device (os error 28)')
        await page.locator('#mix-name').fill('Friday set, longer')
        await page.locator('[data-test="notice-autosave-failing"]').waitFor(WAIT)
      },
    ],
    [
      'a remote reset',
      'first',
      async (page, shell) => {
        await shell.emit('ws:reset-session', {})
        await page.locator('[data-test="clock"]').waitFor({ state: 'detached', ...WAIT })
      },
    ],
    ...Object.entries(visits).map(([view, visit]) => [`a visit to the ${view}`, 'scrolled', visit]),
    [
      'a wheel scroll',
      'scrolled',
      async (page) => {
        await page.mouse.wheel(0, 600)
        await listAtRest(page)
      },
    ],
    ...[
      ['Page Down', ['PageDown']],
      ['a run of arrow keys', Array(6).fill('ArrowDown')],
    ].map(([name, keys]) => [
      name,
      'scrolled',
      async (page) => {
        await page.locator('[data-test="tracks-section"]').focus()
        const from = await page.locator('.main-content').evaluate((main) => main.scrollTop)
        for (const key of keys) await page.keyboard.press(key)
        await page.waitForFunction((top) => document.querySelector('.main-content').scrollTop !== top, from, WAIT)
      },
    ]),
  ]

  for (const [what, where, act] of cases) {
    test(`${what} leaves the pointer on the row it was on, and the click plays it`, async () => {
      await withApp(await openLongSet(), async (app) => {
        const { page, shell } = app
        if (where === 'scrolled') {
          await page.locator('.main-content').evaluate((main) => main.scrollBy(0, 3000))
          await page.waitForFunction(
            () => [...document.querySelectorAll('.track-item [data-test="title"]')].some((t) => t.value === 'Track 30'),
            null,
            WAIT,
          )
          await listAtRest(page)
        }
        const point = await aimAtPlay(page, where === 'first' ? 'first' : 'middle')
        await page.mouse.move(point.x, point.y)
        const [before] = await under(page, point)
        assert.equal(before.control, 'play')
        await act(page, shell)
        if (what.startsWith('a visit')) await page.mouse.move(point.x, point.y)
        // A scroll of the DJ's own brings other rows: from its first frame on, nothing moves.
        const [expected] = where === 'scrolled' && !what.startsWith('a visit') ? await under(page, point) : [before]
        assertStays(await under(page, point, A_MOMENT), expected, `after ${what}`)
        // A scroll may leave the pointer between two buttons: then there is nothing to play.
        if (expected.control !== 'play') return
        await page.mouse.click(point.x, point.y)
        const started = await shell.waitForCall('broadcast_playing_update', (args) => args.tracks.length > 0)
        assert.deepEqual(
          started.args.tracks.map((t) => t.title),
          [expected.row],
        )
      })
    })
  }
})

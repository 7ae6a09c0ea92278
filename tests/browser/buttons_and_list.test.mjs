// Coloured buttons under the pointer, the row's confirmations and deck badge, and the editor's top
// bar while a long list scrolls, in Chromium against the built front-end, in both themes.
import assert from 'node:assert/strict'
import { describe, test } from 'node:test'

import { WAIT, fridaySet, recover, recoverable, sampleTrack as track, useHarness, withApp } from '../lib/browser_suite.mjs'
import { defaultConfig } from '../lib/fake_shell.mjs'

const harness = useHarness()

const PICTURE =
  'data:image/svg+xml;base64,' +
  Buffer.from('<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"><rect width="8" height="8" fill="#7c3aed"/></svg>').toString(
    'base64',
  )

// Six tracks, two of them played inside a finished recording; the last one's deck is gone.
function sixTracks() {
  const at = (minute) => new Date(Date.UTC(2026, 2, 1, 20, minute)).toISOString()
  return fridaySet(
    [
      track('t-1', 'Night Drive', 'The Low Tide', 'deck-1', 1, { playHistory: [{ startedAt: at(1), endedAt: at(5) }] }),
      track('t-2', 'Glass Harbour', 'Mira Sol', 'deck-2', 2, { playHistory: [{ startedAt: at(4), endedAt: at(9) }] }),
      track('t-3', 'Low Sun', 'Artist 3', 'deck-1', 3),
      track('t-4', 'Paper Moons', 'Artist 4', 'deck-2', 4),
      track('t-5', 'Salt Roads', 'Artist 5', 'deck-1', 5),
      track('t-6', 'Orphan', 'Artist 6', 'deck-removed', 6, { imageBase64: PICTURE }),
    ],
    { recordingStartTime: Date.UTC(2026, 2, 1, 20, 0), recordingEndTime: Date.UTC(2026, 2, 1, 20, 10) },
  )
}

async function openSet(theme) {
  const config = { ...(await defaultConfig()), language: 'en', theme }
  const app = await harness.open({ width: 1200, height: 800, colorScheme: theme, shell: { config, autosave: recoverable(sixTracks()) } })
  await recover(app.page)
  return app
}

// The background a button shows at rest and under the pointer, once its transitions have ended.
async function looks(page, locator) {
  const settledBackground = () =>
    locator.evaluate(async (el) => {
      await Promise.all(el.getAnimations().map((animation) => animation.finished.catch(() => undefined)))
      return getComputedStyle(el).backgroundImage + ' ' + getComputedStyle(el).backgroundColor
    })
  await page.mouse.move(600, 799)
  const rest = await settledBackground()
  await locator.hover()
  const hover = await settledBackground()
  return { rest, hover }
}

describe('buttons under the pointer', () => {
  for (const theme of ['dark', 'light']) {
    test(`keep their own colour, lighter (${theme})`, async () => {
      await withApp(await openSet(theme), async (app) => {
        const { page } = app
        // What a plain primary button turns into under the pointer: no coloured button may look so.
        const primary = (await looks(page, page.locator('[data-test="add-track"]'))).hover
        const check = async (name, locator, { changes = true } = {}) => {
          const { rest, hover } = await looks(page, locator)
          assert.notEqual(hover, primary, `${name} turns primary under the pointer`)
          if (changes) assert.notEqual(hover, rest, `${name} shows no hover look of its own`)
          else assert.equal(hover, rest, `${name} changes its background under the pointer`)
        }

        await check('Start recording', page.locator('[data-test="start"]'))
        await app.screenshot(`hover-start-${theme}`)
        await check('Summary', page.locator('[data-test="summary"]'))
        await check('collapse', page.locator('[data-test="collapse"]'))
        await check('row delete', page.locator('.track-item [data-test="delete"]').first(), { changes: false })
        await page.locator('.track-item [data-test="deck-box"]').first().click()
        await check('deck tile', page.locator('.deck-tile:not(.selected)').first())
        await page.keyboard.press('Escape')
        await page.locator('.deck-dialog').waitFor({ state: 'detached', ...WAIT })

        await page.locator('[data-test="summary"]').click()
        await page.locator('.summary-section .btn-replay').click()
        await page.locator('[data-test="summary"]').click()
        await check('Stop replay', page.locator('[data-test="stop-replay"]'))
        await page.locator('[data-test="stop-replay"]').click()

        await page.locator('[data-test="start"]').click()
        await page.locator('[data-test="start-anyway"]').click()
        await check('Stop recording', page.locator('[data-test="stop"]'))
        await app.screenshot(`hover-stop-${theme}`)
      })
    })
  }
})

describe('the track row', () => {
  test('centres the buttons of both delete confirmations and shows an empty badge for a deck that is gone', async () => {
    await withApp(await openSet('dark'), async (app) => {
      const { page } = app
      const orphan = page.locator('.track-item').filter({ has: page.locator('[data-test="title"][value="Orphan"]') })
      await orphan.scrollIntoViewIfNeeded()
      const badge = orphan.locator('[data-test="deck-name"]')
      assert.equal(await badge.textContent(), '')
      const box = await badge.boundingBox()
      assert.ok(box !== null && box.width > 0 && box.height > 0, `badge box ${JSON.stringify(box)}`)

      const centred = async (dialogOpener, cancel) => {
        await dialogOpener()
        const modal = page.locator('.modal.confirm-modal')
        await modal.waitFor(WAIT)
        const [m, row] = await Promise.all([
          modal.boundingBox(),
          modal.locator('.modal-actions').evaluate((el) => {
            const buttons = [...el.querySelectorAll('button')].map((b) => b.getBoundingClientRect())
            return { left: Math.min(...buttons.map((b) => b.left)), right: Math.max(...buttons.map((b) => b.right)) }
          }),
        ])
        const middle = m.x + m.width / 2
        assert.ok(
          Math.abs((row.left + row.right) / 2 - middle) < 2,
          `buttons centred at ${(row.left + row.right) / 2}, dialog at ${middle}`,
        )
        await page.locator(cancel).click()
        await modal.waitFor({ state: 'detached', ...WAIT })
      }
      await centred(async () => {
        await orphan.locator('[data-test="delete"]').click()
        await page.locator('.modal.confirm-modal').waitFor(WAIT)
        await app.screenshot('row-delete-confirm-dark')
      }, '[data-test="cancel-delete"]')
      await orphan.locator('[data-test="picture-box"]').click()
      await centred(() => page.locator('[data-test="remove-picture"]').click(), '[data-test="cancel-delete-picture"]')
    })
  })
})

describe('the play button', () => {
  for (const theme of ['dark', 'light']) {
    test(`shows a tooltip that turns from Play to Stop with the click (${theme})`, async () => {
      await withApp(await openSet(theme), async (app) => {
        const { page } = app
        const button = page.locator('.track-item [data-test="play"]').nth(2)
        const tip = button.locator('[data-test="play-tip"]')
        // What the pointer resting on the button shows: the texts of every tooltip in sight.
        const shown = () =>
          page.evaluate(() =>
            [...document.querySelectorAll('[data-test="play-tip"]')]
              .filter((el) => getComputedStyle(el).visibility === 'visible' && Number(getComputedStyle(el).opacity) > 0.9)
              .map((el) => el.textContent.trim()),
          )
        await button.hover()
        await page.waitForFunction((el) => getComputedStyle(el).opacity === '1', await tip.elementHandle(), WAIT)
        assert.deepEqual(await shown(), ['Play'])
        assert.equal(await button.getAttribute('title'), null, 'the browser would keep its own tooltip after the click')
        await app.screenshot(`play-tip-${theme}`)
        await button.click()
        await page.locator('.track-item.playing').waitFor(WAIT)
        assert.deepEqual(await shown(), ['Stop'])
        await app.screenshot(`stop-tip-${theme}`)
      })
    })
  }
})

describe('a long list', () => {
  for (const theme of ['dark', 'light']) {
    test(`keeps the header and the recording bar in view while it scrolls (${theme})`, async () => {
      await withApp(await openSet(theme), async (app) => {
        const { page } = app
        await page.locator('[data-test="start"]').click()
        await page.locator('[data-test="start-anyway"]').click()
        await page.locator('.main-content').evaluate((el) => el.scrollTo(0, el.scrollHeight))
        await page.waitForFunction(() => document.querySelector('.main-content').scrollTop > 300, null, WAIT)
        for (const selector of ['[data-test="stop"]', '[data-test="clock"]', '[data-test="save"]', '#mix-name']) {
          const onTop = await page.locator(selector).evaluate((el) => {
            const r = el.getBoundingClientRect()
            const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2)
            return r.top >= 0 && r.bottom <= window.innerHeight && (hit === el || el.contains(hit))
          })
          assert.ok(onTop, `${selector} is hidden once the list scrolls`)
        }
        await app.screenshot(`list-scrolled-${theme}`)
      })
    })
  }
})

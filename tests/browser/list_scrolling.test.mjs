// A set far longer than the window, in Chromium against the built front-end: rows stand still
// once the scrolling stops, and a click made right after a scroll plays the row under the pointer.
import assert from 'node:assert/strict'
import { describe, test } from 'node:test'

import { WAIT, fridaySet, sampleTrack as track, useHarness, withApp } from '../lib/browser_suite.mjs'
import { defaultConfig } from '../lib/fake_shell.mjs'

const harness = useHarness()

const TRACKS = 60

async function openLongSet(theme = 'dark') {
  const tracks = Array.from({ length: TRACKS }, (_, i) =>
    track(`t-${i + 1}`, `Track ${i + 1}`, `Artist ${i + 1}`, i % 2 ? 'deck-2' : 'deck-1', i + 1),
  )
  const config = { ...(await defaultConfig()), language: 'en', theme, recentPlaylists: ['/music/long.json'] }
  const app = await harness.open({
    width: 1200,
    height: 800,
    colorScheme: theme,
    shell: { config, files: { '/music/long.json': JSON.stringify(fridaySet(tracks)) } },
  })
  await app.page.locator('[data-test="open"]').click(WAIT)
  await app.page.locator('[data-test="open-recent"]').click()
  await app.page.locator('.track-item').first().waitFor(WAIT)
  return app
}

// Scrolls the list by `by` pixels in one step, and answers once the rows for the new place are
// drawn (the room kept above them changed).
async function scrollBy(page, by) {
  const padBefore = await page.locator('.track-list').evaluate((list) => list.parentElement.style.paddingTop)
  await page.locator('.main-content').evaluate((el, step) => el.scrollBy(0, step), by)
  await page.waitForFunction((before) => document.querySelector('.track-list').parentElement.style.paddingTop !== before, padBefore, WAIT)
}

// Every drawn row's top in the window, by title, on each of the next `frames` frames.
function rowTopsOverFrames(page, frames) {
  return page.evaluate(
    (count) =>
      new Promise((resolve) => {
        const seen = []
        const sample = () => {
          const tops = {}
          for (const row of document.querySelectorAll('.track-item')) {
            tops[row.querySelector('[data-test="title"]').value] = Math.round(row.getBoundingClientRect().top)
          }
          seen.push({ scrollTop: document.querySelector('.main-content').scrollTop, tops })
          if (seen.length < count) requestAnimationFrame(sample)
          else resolve(seen)
        }
        requestAnimationFrame(sample)
      }),
    frames,
  )
}

describe('a long list after a scroll', () => {
  test('no row moves once the scrolling has stopped', async () => {
    await withApp(await openLongSet(), async (app) => {
      const { page } = app
      for (const by of [1400, 1900, -1100, 2600]) {
        await scrollBy(page, by)
        // About a second of frames at the place the scroll left the list.
        const frames = await rowTopsOverFrames(page, 60)
        const moved = []
        for (const frame of frames.slice(1)) {
          assert.equal(frame.scrollTop, frames[0].scrollTop)
          for (const [title, top] of Object.entries(frame.tops)) {
            const first = frames[0].tops[title]
            if (first !== undefined && first !== top) moved.push(`${title}: ${first} -> ${top}`)
          }
        }
        assert.deepEqual([...new Set(moved)].slice(0, 5), [], `rows moved after a scroll of ${by} px`)
      }
    })
  })

  test('a click right after a scroll plays the row under the pointer', async () => {
    await withApp(await openLongSet(), async (app) => {
      const { page } = app
      for (const [index, by] of [1400, 1500, -1100].entries()) {
        await scrollBy(page, by)
        // Where each row's play button stands in the list's own layout (no transform counts), and
        // the one nearest the middle of the window.
        const aim = await page.evaluate(() => {
          const middle = window.innerHeight / 2
          const unmoved = (element, row) => {
            const box = element.getBoundingClientRect()
            const shift = new window.DOMMatrixReadOnly(getComputedStyle(row).transform).m42
            return { top: box.top - shift, bottom: box.bottom - shift, x: box.left + box.width / 2 }
          }
          let aimed = null
          for (const row of document.querySelectorAll('.track-list-item')) {
            const button = unmoved(row.querySelector('[data-test="play"]'), row)
            const y = (button.top + button.bottom) / 2
            if (aimed === null || Math.abs(y - middle) < Math.abs(aimed.y - middle)) {
              aimed = { title: row.querySelector('[data-test="title"]').value, x: button.x, y }
            }
          }
          return aimed
        })
        await page.mouse.click(aim.x, aim.y)
        // The click plays one more track: the one aimed at, or whichever it hit.
        const started = await app.shell.waitForCall('broadcast_playing_update', (args) => args.tracks.length === index + 1)
        const playing = started.args.tracks.map((t) => t.title)
        assert.ok(playing.includes(aim.title), `aimed at ${aim.title}, playing ${playing.join(', ')}`)
      }
    })
  })
})

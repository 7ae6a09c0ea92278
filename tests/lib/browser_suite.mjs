// What the browser test files share: one harness per file, the checks every opened page must
// pass, waits for the page to stand still, and the sample set the flows play with.
//
//   import { useHarness, withApp, fridaySet, sampleTrack } from '../lib/browser_suite.mjs';
//
//   const harness = useHarness();        // started before the file's tests, closed after them
//   await withApp(await harness.open({ shell: { autosave: recoverable(fridaySet([...])) } }), async (app) => {
//     await recover(app.page);
//     ...                                // then: no page errors, no refusal by the policy
//   });
import assert from 'node:assert/strict'
import { after, before } from 'node:test'

import { BrowserHarness } from './browser.mjs'
import { scrolledAtRest as scrollerAtRest } from './under_pointer.mjs'

// The bound of every wait for the page. A page starved of its cores (Chromium beside other test
// files and busy loops on two cores) took over 10 s to take a click; a wait that holds ends at
// once, so only a failure waits the whole bound.
export const WAIT = { timeout: 30000 }

// The harness is made in `before`, after the tests have been declared, so the file holds this
// stand-in, which reaches the harness only when a test runs.
export function useHarness(options) {
  let harness
  before(async () => {
    harness = await BrowserHarness.start(options)
  })
  after(async () => {
    await harness?.close()
  })
  return {
    open: (openOptions) => harness.open(openOptions),
    get browser() {
      return harness.browser
    },
    get server() {
      return harness.server
    },
  }
}

// Runs `body` on the page, then checks that it threw nothing and that the policy refused nothing;
// the page is closed either way.
export async function withApp(app, body) {
  try {
    await body(app)
    assert.deepEqual(app.pageErrors, [])
    assert.deepEqual(
      app.console.filter((l) => /Content Security Policy|Refused to/.test(l)),
      [],
    )
  } finally {
    await app.close()
  }
}

// Dialogs, lists and overlay items fade or move in; waits until every animation that ends has
// ended, so that a picture or a measure sees where things come to rest.
export async function animationsSettled(page) {
  await page.evaluate(() =>
    Promise.all(
      document
        .getAnimations()
        .filter((animation) => Number.isFinite(animation.effect?.getComputedTiming().endTime))
        .map((animation) => animation.finished.catch(() => undefined)),
    ),
  )
}

// Page time stands still from here on; the test moves it with page.clock.runFor.
export async function freezeClock(page) {
  await page.clock.install()
  await page.reload()
  // A second ahead of the page's clock: on a loaded machine that second can pass before the pause
  // arrives, and the clock refuses to go back, so the page's time is read again and retried.
  for (let tries = 1; ; tries++) {
    try {
      await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000)
      return
    } catch (error) {
      if (tries >= 5 || !/past/.test(error.message)) throw error
    }
  }
}

export const sampleTrack = (id, title, artist, deckId, order, extra = {}) => ({
  id,
  title,
  artist,
  deckId,
  order,
  isPlaying: false,
  playHistory: [],
  ...extra,
})

// The set the flows open, with the tracks each file needs.
export function fridaySet(tracks, extra = {}) {
  return {
    id: 'p-1',
    name: 'Friday set',
    version: '0.7.0',
    createdAt: '2026-03-01T19:30:00.000Z',
    updatedAt: '2026-03-01T20:10:00.000Z',
    tracks,
    ...extra,
  }
}

// The set most flows need: three tracks on two decks, each by "Artist <order>".
export function plainFridaySet(extra = {}) {
  const track = (id, title, deckId, order) => sampleTrack(id, title, 'Artist ' + order, deckId, order)
  return fridaySet(
    [track('t-1', 'Night Drive', 'deck-1', 1), track('t-2', 'Glass Harbour', 'deck-2', 2), track('t-3', 'Low Sun', 'deck-1', 3)],
    extra,
  )
}

// The autosave the page offers to recover at start-up.
export const recoverable = (playlist, originalPath = null) => ({ playlist, originalPath, savedAt: '2026-03-01T20:15:33.418+00:00' })

// Answers the start-up question with "recover" and waits until the dialog has gone.
export async function recover(page) {
  await page.locator('.recovery-dialog [data-test="recover"]').click(WAIT)
  await page.locator('.recovery-dialog').waitFor({ state: 'detached', ...WAIT })
}

// Holds until the element `css` has kept its vertical scroll place for 20 frames in a row (a
// glide has ended), and answers that place.
export function scrolledAtRest(page, css) {
  return page.evaluate(scrollerAtRest, { css })
}

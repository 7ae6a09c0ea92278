// The session summary in Chromium against the built front-end: a recording made through the
// page, its timeline, the intro and play editors, and a replay with its lock and Stop button.
import assert from 'node:assert/strict'
import { describe, test } from 'node:test'

import {
  WAIT,
  fridaySet,
  freezeClock,
  plainFridaySet as playlist,
  recover,
  recoverable,
  sampleTrack,
  scrolledAtRest,
  useHarness,
  withApp,
} from '../lib/browser_suite.mjs'
import { defaultConfig } from '../lib/fake_shell.mjs'

const harness = useHarness()

// The room the timeline keeps after the recording's end, in pixels.
const END_ROOM = 48

// Opens the editor on the recovered sample set with the page's clock under the test's control.
async function openRecovered(theme) {
  const config = { ...(await defaultConfig()), language: 'en', theme }
  const app = await harness.open({ width: 1200, height: 800, shell: { config, autosave: recoverable(playlist()) } })
  await freezeClock(app.page)
  await recover(app.page)
  return app
}

const playButton = (page, index) => page.locator('.track-item [data-test="play"]').nth(index)

// Records: Night Drive from 0:12.345 to 0:50, Glass Harbour from 0:40 to the end at 1:10.
async function record(page) {
  await page.locator('[data-test="start"]').click()
  await page.clock.runFor(12_345)
  await playButton(page, 0).click()
  await page.clock.runFor(27_655)
  await playButton(page, 1).click()
  await page.clock.runFor(10_000)
  await playButton(page, 0).click()
  await page.clock.runFor(20_000)
  await page.locator('[data-test="stop"]').click()
  await page.locator('[data-test="confirm-stop"]').click()
  await page.locator('[data-test="summary"]').click()
  await page.locator('.summary-section .timeline-wrapper').waitFor(WAIT)
}

// Opens the editor on `set`, recovered, and shows its summary.
async function showSummary(set, theme = 'light') {
  const config = { ...(await defaultConfig()), language: 'en', theme }
  const app = await harness.open({ width: 1200, height: 800, colorScheme: theme, shell: { config, autosave: recoverable(set) } })
  await recover(app.page)
  await app.page.locator('[data-test="summary"]').click()
  await app.page.locator('.summary-section .timeline-wrapper').waitFor(WAIT)
  return app
}

// Dialogs fade in, on the page's clock, which the test holds: move it past the fade.
async function settled(page) {
  await page.clock.runFor(400)
}

async function texts(locator) {
  return locator.evaluateAll((nodes) => nodes.map((node) => node.textContent.trim()))
}

describe('session summary', () => {
  for (const theme of ['dark', 'light']) {
    test(`after a recording shows its timeline and edits the intro and a play (${theme})`, async () => {
      await withApp(await openRecovered(theme), async (app) => {
        const { page } = app
        await record(page)
        const summary = page.locator('.summary-section')
        assert.deepEqual(await texts(summary.locator('.marker-label')), ['0:00', '1:00'])
        assert.deepEqual(await texts(summary.locator('.track-label .track-title')), ['Night Drive', 'Glass Harbour'])
        assert.deepEqual(await texts(summary.locator('.legend-item')), ['Intro / Outro', 'Vinyl 1', 'Vinyl 2'])
        const first = summary.locator('.track-timeline[data-track="t-1"] .track-segment')
        assert.deepEqual(await texts(first.locator('.segment-start, .segment-end')), ['0:12', '0:50'])
        // The bar's left edge sits 12.345 / 70 of the way along the timeline's axis.
        const [bar, area] = await Promise.all([first.boundingBox(), summary.locator('.timeline-content').boundingBox()])
        const axis = area.width - END_ROOM
        assert.ok(Math.abs(bar.x - area.x - (axis * 12_345) / 70_000) < 1.5, `bar at ${bar.x - area.x} of ${axis}`)
        await app.screenshot(`summary-${theme}`)

        await summary.locator('.intro-outro-label-row[data-row="intro"]').click()
        const editor = page.locator('.edit-dialog')
        assert.equal(await editor.locator('[data-field="seconds"]').inputValue(), '12')
        await settled(page)
        await app.screenshot(`summary-intro-editor-${theme}`)
        await editor.locator('[data-action="save"]').click()
        await editor.waitFor({ state: 'detached', ...WAIT })
        // Saved as shown, the intro keeps its 345 ms; a new time moves every play.
        assert.deepEqual(await texts(first.locator('.segment-start, .segment-end')), ['0:12', '0:50'])
        await summary.locator('.intro-outro-label-row[data-row="intro"]').click()
        await editor.locator('[data-field="seconds"]').fill('10')
        await editor.locator('[data-action="save"]').click()
        await editor.waitFor({ state: 'detached', ...WAIT })
        assert.deepEqual(await texts(first.locator('.segment-start, .segment-end')), ['0:10', '0:47'])

        await summary.locator('.track-timeline[data-track="t-2"] .track-segment').click()
        assert.equal(await editor.locator('.edit-track-title').textContent(), 'Glass Harbour')
        assert.equal(await editor.locator('[data-time="end"] [data-field="minutes"]').inputValue(), '1')
        await editor.locator('[data-time="end"] [data-field="seconds"]').fill('5')
        await settled(page)
        await app.screenshot(`summary-play-editor-${theme}`)
        await editor.locator('[data-action="save"]').click()
        await editor.waitFor({ state: 'detached', ...WAIT })
        assert.deepEqual(
          await texts(summary.locator('.track-timeline[data-track="t-2"] .track-segment :is(.segment-start, .segment-end)')),
          ['0:37', '1:05'],
        )
      })
    })
  }

  test('a replay locks the edits, plays the set to the overlay and stops on Stop', async () => {
    await withApp(await openRecovered('dark'), async (app) => {
      const { page, shell } = app
      await record(page)
      const summary = page.locator('.summary-section')
      await summary.locator('.btn-replay').click()
      await summary.locator('.btn-stop-replay').waitFor(WAIT)
      await page.clock.runFor(15_000)
      assert.equal(await summary.locator('.replay-time').textContent(), '0:15')
      await shell.waitForCall('broadcast_playing_update', (args) => args.tracks.map((t) => t.id).join() === 't-1')
      await summary.locator('.global-playhead').waitFor(WAIT)
      await app.screenshot('summary-replay-dark')

      await summary.locator('.track-timeline[data-track="t-1"] .track-segment').click()
      await summary.locator('[data-row="intro"]').first().click()
      assert.equal(await page.locator('.edit-dialog').count(), 0)
      assert.equal(
        (await page.locator('[data-test="add-track"]').count()) === 0 || (await page.locator('[data-test="add-track"]').isDisabled()),
        true,
      )

      const before = shell.callsOf('broadcast_playing_update').length
      await summary.locator('.btn-stop-replay').click()
      await summary.locator('.btn-replay').waitFor(WAIT)
      assert.equal(await summary.locator('.global-playhead').count(), 0)
      await shell.waitForCall(
        'broadcast_playing_update',
        (args) => args.tracks.length === 0 && shell.callsOf('broadcast_playing_update').length > before,
      )
    })
  })

  // An hour's recording: a first play 2 s in, a last one ending right at the end (an empty
  // outro), a play 10 s before the end, and plays logged before the start and after the end,
  // as a remote or a clock change can leave them.
  const awkwardStarts = { 't-1': 2_000, 't-2': 600_000, 't-3': 3_700_000, 't-4': 3_590_000, 't-5': -80_000 }
  function awkwardHour() {
    const at = (ms) => new Date(Date.UTC(2026, 2, 1, 20) + ms).toISOString()
    const played = (id, end) => ({ playHistory: [{ startedAt: at(awkwardStarts[id]), endedAt: at(end) }] })
    return fridaySet(
      [
        sampleTrack('t-1', 'Night Drive', 'Artist 1', 'deck-1', 1, played('t-1', 600_000)),
        sampleTrack('t-2', 'Glass Harbour', 'Artist 2', 'deck-2', 2, played('t-2', 3_600_000)),
        sampleTrack('t-3', 'Late Entry', 'Artist 3', 'deck-1', 3, played('t-3', 3_760_000)),
        sampleTrack('t-4', 'Last Call', 'Artist 4', 'deck-1', 4, played('t-4', 3_600_000)),
        sampleTrack('t-5', 'Early Bird', 'Artist 5', 'deck-2', 5, played('t-5', 30_000)),
      ],
      { recordingStartTime: Date.UTC(2026, 2, 1, 20), recordingEndTime: Date.UTC(2026, 2, 1, 21) },
    )
  }

  // Boxes of the shown elements matching `selector` inside `root`.
  const boxes = (root, selector) =>
    root.evaluate(
      (el, s) =>
        [...el.querySelectorAll(s)]
          .map((n) => n.getBoundingClientRect())
          .map((r) => ({ left: r.left, right: r.right, top: r.top, bottom: r.bottom })),
      selector,
    )

  for (const theme of ['dark', 'light']) {
    test(`lays out plays outside the window at their own times, an empty outro and a long axis without overlap (${theme})`, async () => {
      await withApp(await showSummary(awkwardHour(), theme), async (app) => {
        const { page } = app
        const summary = page.locator('.summary-section')
        const area = summary.locator('.timeline-scroll')
        const [scrollWidth, clientWidth] = await area.evaluate((el) => [el.scrollWidth, el.clientWidth])
        assert.ok(scrollWidth <= clientWidth, `the timeline scrolls sideways at 100 %: ${scrollWidth} > ${clientWidth}`)
        // The timeline reaches from the earliest play, 1:20 before the start, to the latest end,
        // 2:40 after the recording's.
        const span = { from: -80_000, to: 3_760_000 }

        // The labels are chosen once the area's width is known, before the first frame is drawn:
        // read them as a drawn frame shows them.
        await page.evaluate(() => new Promise((drawn) => requestAnimationFrame(() => requestAnimationFrame(drawn))))
        const labels = await boxes(summary, '.marker-label')
        assert.ok(labels.length >= 2)
        for (let i = 1; i < labels.length; i++) assert.ok(labels[i].left >= labels[i - 1].right, `axis labels ${i - 1} and ${i} overlap`)
        assert.equal((await summary.locator('.marker-label').last().textContent()).trim(), '1:00:00')

        // Each time shown in a bar lies wholly inside it, and the two do not touch.
        for (const bar of await summary.locator('.track-segment').all()) {
          const outer = (await boxes(bar, ':scope'))[0] ?? (await bar.boundingBox())
          const box = await bar.boundingBox()
          const inside = (await boxes(bar, '.segment-start, .segment-end')).filter((r) => r.top < box.y + box.height && r.bottom > box.y)
          for (const r of inside)
            assert.ok(
              r.left >= box.x - 0.5 && r.right <= box.x + box.width + 0.5,
              `a time is cut by its bar: ${JSON.stringify(r)} in ${JSON.stringify(outer)}`,
            )
          if (inside.length === 2) assert.ok(inside[1].left >= inside[0].right, 'the two times of a bar overlap')
        }

        const intro = summary.locator('.track-timeline[data-row="intro"] .track-segment')
        const [edge, fill] = await intro.evaluate((el) => [getComputedStyle(el).borderTopColor, getComputedStyle(el).backgroundColor])
        assert.notEqual(edge, fill, 'the intro bar has no edge against the background')
        // Every bar starts at its own time, the end's 40 px included, also one outside the
        // recording: never at an edge of the recording where it did not play. What runs past the
        // last end lies in the room kept after it, which the axis leaves out (see the scroll width).
        const content = await summary.locator('.timeline-content').boundingBox()
        const axis = content.width - END_ROOM
        for (const [id, start] of Object.entries(awkwardStarts)) {
          const bar = await summary.locator(`.track-timeline[data-track="${id}"] .track-segment`).boundingBox()
          const expected = (axis * (start - span.from)) / (span.to - span.from)
          assert.ok(Math.abs(bar.x - content.x - expected) < 1, `${id} starts at ${bar.x - content.x}, not ${expected}`)
        }
        assert.deepEqual(await texts(summary.locator('.track-timeline[data-track="t-5"] .segment-start')), ['-1:20'])
        // The intro that play makes reads as its editor does, not as the recording's start.
        assert.deepEqual(await texts(summary.locator('.track-timeline[data-row="intro"] .segment-start')), ['-1:20'])
        await app.screenshot(`summary-awkward-${theme}`)

        // The play before the start, and the intro it makes, open with the sign on the minutes;
        // saved without a change, they leave every play where it was.
        const editor = page.locator('.edit-dialog')
        const fields = (scope) => editor.locator(`${scope} [data-field]`).evaluateAll((nodes) => nodes.map((node) => node.value))
        await summary.locator('.track-timeline[data-track="t-5"] .track-segment').click()
        assert.deepEqual(await fields('[data-time="start"]'), ['-1', '20', '0'])
        await editor.evaluate((el) => Promise.all(el.getAnimations({ subtree: true }).map((animation) => animation.finished)))
        await app.screenshot(`summary-play-before-start-${theme}`)
        await editor.locator('[data-action="save"]').click()
        await editor.waitFor({ state: 'detached', ...WAIT })
        await summary.locator('.track-timeline[data-row="intro"]').click()
        assert.deepEqual(await fields('.duration-input-section'), ['-1', '20'])
        await editor.locator('[data-action="save"]').click()
        await editor.waitFor({ state: 'detached', ...WAIT })
        const starts = await texts(summary.locator('.track-timeline[data-track] .segment-start'))
        assert.deepEqual(starts, ['0:02', '1:01:40', '59:50', '10:00', '-1:20'])
      })
    })
  }
})

describe('the end of a recording', () => {
  // Ten minutes; the last play starts two seconds before the end and is still playing when the
  // recording stops, so the outro has no length: both bars take their smallest width at the end.
  function lateSet() {
    const at = (ms) => new Date(Date.UTC(2026, 2, 1, 20) + ms).toISOString()
    return fridaySet(
      [
        sampleTrack('t-1', 'Night Drive', 'Artist 1', 'deck-1', 1, { playHistory: [{ startedAt: at(60_000), endedAt: at(300_000) }] }),
        sampleTrack('t-2', 'Last Call', 'Artist 2', 'deck-2', 2, { playHistory: [{ startedAt: at(598_000), endedAt: at(600_000) }] }),
      ],
      { recordingStartTime: Date.UTC(2026, 2, 1, 20), recordingEndTime: Date.UTC(2026, 2, 1, 20, 10) },
    )
  }

  // Whether `element` lies wholly inside the timeline area's visible part.
  const inArea = (locator) =>
    locator.evaluate((el) => {
      const area = el.closest('.timeline-scroll')
      const frame = area.getBoundingClientRect()
      const box = el.getBoundingClientRect()
      return box.left >= frame.left - 0.5 && box.right <= frame.left + area.clientWidth + 0.5
    })

  test('is in reach at every zoom, with the mouse and with Tab', async () => {
    await withApp(await showSummary(lateSet()), async (app) => {
      const { page } = app
      const summary = page.locator('.summary-section')
      const area = summary.locator('.timeline-scroll')
      const zoomIn = summary.locator('[data-group="zoom"] .zoom-btn').last()
      const outro = summary.locator('.track-timeline[data-row="outro"] .track-segment')
      const last = summary.locator('.track-timeline[data-track="t-2"] .track-segment')

      for (const [zoom, steps] of [
        ['100%', 0],
        ['250%', 6],
        ['800%', 22],
      ]) {
        for (let step = 0; step < steps; step++) await zoomIn.click()
        assert.equal((await summary.locator('.zoom-reset').textContent()).trim(), zoom)
        // Every bar lies on the timeline, which scrolls that far; one narrower than the area is
        // seen whole once scrolled to.
        for (const bar of await summary.locator('.track-segment').all()) {
          const [inside, narrow] = await bar.evaluate((el) => {
            const box = el.getBoundingClientRect()
            const content = el.closest('.timeline-content').getBoundingClientRect()
            el.scrollIntoView({ block: 'nearest', inline: 'nearest' })
            return [
              box.left >= content.left - 0.5 && box.right <= content.right + 0.5,
              box.width <= el.closest('.timeline-scroll').clientWidth,
            ]
          })
          const name = `${await bar.getAttribute('title')} at ${zoom}`
          assert.ok(inside, `a bar runs past the timeline: ${name}`)
          if (narrow) assert.ok(await inArea(bar), `a bar out of sight: ${name}`)
        }
        // The last play's start reads whole in its bar.
        await last.evaluate((el) => el.scrollIntoView({ block: 'nearest', inline: 'nearest' }))
        const [time, bar] = await Promise.all([last.locator('.segment-start').boundingBox(), last.boundingBox()])
        assert.equal((await last.locator('.segment-start').textContent()).trim(), '9:58')
        assert.ok(time.x >= bar.x && time.x + time.width <= bar.x + bar.width + 0.5, `"9:58" is cut by its bar at ${zoom}`)
        await area.evaluate((el) => el.scrollTo({ left: el.scrollWidth }))
        const endLabel = summary.locator('.marker-label').last()
        assert.equal((await endLabel.textContent()).trim(), '10:00')
        assert.ok(await inArea(endLabel), `the end's label is cut at ${zoom}`)
        await app.screenshot(`summary-end-${zoom.replace('%', '')}`)
      }

      // Tab reaches the outro's bar, in sight, and Enter opens its editor; so does a click on it.
      await area.evaluate((el) => el.scrollTo({ left: 0 }))
      await summary.locator('.zoom-btn').first().focus()
      for (let press = 0; press < 40 && !(await outro.evaluate((el) => el === document.activeElement)); press++)
        await page.keyboard.press('Tab')
      assert.ok(await outro.evaluate((el) => el === document.activeElement), 'Tab never reached the outro')
      assert.ok(await inArea(outro), 'the focused outro is out of sight')
      const editor = page.locator('.edit-dialog')
      await page.keyboard.press('Enter')
      await editor.waitFor(WAIT)
      assert.equal((await editor.locator('h3').first().textContent()).trim(), 'Edit outro')
      await page.keyboard.press('Escape')
      await editor.waitFor({ state: 'detached', ...WAIT })
      await outro.click()
      await editor.waitFor(WAIT)
    })
  })
})

describe('plays after the recording, large rows and the wheel', () => {
  // A recording of 1:24; two plays started ten minutes after it ended, and a dozen within it, so
  // that large rows need the area to scroll down.
  function playedOnAfterStop() {
    const at = (ms) => new Date(Date.UTC(2026, 2, 1, 20) + ms).toISOString()
    const within = Array.from({ length: 12 }, (_, i) =>
      sampleTrack(`t-${i + 1}`, `Track ${i + 1}`, `Artist ${i + 1}`, i % 2 ? 'deck-2' : 'deck-1', i + 1, {
        playHistory: [{ startedAt: at(i * 5_000), endedAt: at(i * 5_000 + 20_000) }],
      }),
    )
    const after = [
      sampleTrack('t-a', 'After Hours', 'Artist A', 'deck-1', 20, { playHistory: [{ startedAt: at(673_000), endedAt: at(813_000) }] }),
      sampleTrack('t-b', 'Encore', 'Artist B', 'deck-2', 21, { playHistory: [{ startedAt: at(700_000), endedAt: at(760_000) }] }),
    ]
    return fridaySet([...within, ...after], {
      recordingStartTime: Date.UTC(2026, 2, 1, 20),
      recordingEndTime: Date.UTC(2026, 2, 1, 20, 1, 24),
    })
  }

  for (const theme of ['dark', 'light']) {
    test(`draws a play after the recording at its own time, and the outro reaches it (${theme})`, async () => {
      await withApp(await showSummary(playedOnAfterStop(), theme), async (app) => {
        const summary = app.page.locator('.summary-section')
        const content = await summary.locator('.timeline-content').boundingBox()
        // The timeline spans 0 to 13:33; the recording's end lies at 84 / 813 of its axis.
        const axis = content.width - END_ROOM
        const end = content.x + (axis * 84_000) / 813_000
        for (const [id, start, times] of [
          ['t-a', 673_000, ['11:13', '13:33']],
          ['t-b', 700_000, ['11:40', '12:40']],
        ]) {
          const row = summary.locator(`.track-timeline[data-track="${id}"] .track-segment`)
          const bar = await row.boundingBox()
          assert.ok(bar.x > end + 100, `${id} is drawn inside the recording, at ${bar.x - content.x}`)
          assert.ok(Math.abs(bar.x - content.x - (axis * start) / 813_000) < 1, `${id} starts at ${bar.x - content.x}`)
          assert.deepEqual([...(await texts(row.locator('.segment-start'))), ...(await texts(row.locator('.segment-end')))], times)
        }
        // The outro runs back from the last end to the recording's.
        const outro = await summary.locator('.track-timeline[data-row="outro"] .track-segment').boundingBox()
        assert.ok(Math.abs(outro.x - end) < 1 && outro.x + outro.width > content.x + axis - 1, JSON.stringify(outro))
        await app.screenshot(`summary-after-stop-${theme}`)
      })
    })
  }

  for (const theme of ['dark', 'light']) {
    test(`at row size L the outro stays clear of the scroll bars, and a wheel notch moves the rows as far as in the list (${theme})`, async () => {
      await withApp(await showSummary(playedOnAfterStop(), theme), async (app) => {
        const { page } = app
        const summary = page.locator('.summary-section')
        const area = summary.locator('.timeline-scroll')
        // How far one notch moves the list, at its top.
        await page.locator('[data-test="summary"]').click()
        await page.locator('.track-item').first().waitFor(WAIT)
        const listBox = await page.locator('.main-content').boundingBox()
        await page.mouse.move(listBox.x + listBox.width / 2, listBox.y + listBox.height - 100)
        const listStep = await wheelNotch(page, '.main-content')
        await page.locator('.main-content').evaluate((main) => main.scrollTo(0, 0))
        await page.locator('[data-test="summary"]').click()
        await area.waitFor(WAIT)

        await summary.locator('[data-group="size"] .zoom-btn').last().click()
        assert.equal((await summary.locator('.size-value').textContent()).trim(), 'L')
        const [scrollHeight, clientHeight] = await area.evaluate((el) => [el.scrollHeight, el.clientHeight])
        assert.ok(scrollHeight > clientHeight, 'the rows fit without scrolling: no case')
        const box = await area.boundingBox()
        await page.mouse.move(box.x + box.width / 3, box.y + box.height / 2)
        const timelineStep = await wheelNotch(page, '.timeline-scroll')
        assert.ok(Math.abs(timelineStep - listStep) <= 1, `a notch moves the timeline ${timelineStep} px, the list ${listStep} px`)

        // Scrolled to its bottom right corner, the outro's bar is what a click at its middle reaches.
        await area.evaluate((el) => el.scrollTo(el.scrollWidth, el.scrollHeight))
        const outro = summary.locator('.track-timeline[data-row="outro"] .track-segment')
        const reached = await outro.evaluate((el) => {
          const box = el.getBoundingClientRect()
          const area = el.closest('.timeline-scroll').getBoundingClientRect()
          const scroller = el.closest('.timeline-scroll')
          const inside = box.right <= area.left + scroller.clientWidth + 0.5 && box.bottom <= area.top + scroller.clientHeight + 0.5
          const hit = document.elementFromPoint(box.right - 4, box.top + box.height / 2)
          return { inside, hit: el.contains(hit) }
        })
        assert.deepEqual(reached, { inside: true, hit: true })
        await app.screenshot(`summary-size-l-end-${theme}`)
      })
    })
  }
})

// Turns the wheel one notch down over the pointer and answers how far `scroller` moved once it
// has stood still for 20 frames.
async function wheelNotch(page, scroller) {
  const from = await page.locator(scroller).evaluate((el) => el.scrollTop)
  await page.mouse.wheel(0, 100)
  await page.waitForFunction(([css, top]) => document.querySelector(css).scrollTop !== top, [scroller, from], WAIT)
  const rest = await scrolledAtRest(page, scroller)
  return rest - from
}

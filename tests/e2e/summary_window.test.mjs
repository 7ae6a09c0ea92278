// The summary in the window: the real web view, scrolled with real wheel notches through the
// display. Plays started after the recording ended are drawn at their own time; at row size L a
// notch moves the rows as far as it moves the list, and the outro, once the wheel has brought it
// up, is clear of both scroll bars. In both themes, with a picture of each.
// Binds the fixed overlay ports: never beside another test that does.
import assert from 'node:assert/strict'
import path from 'node:path'
import { after, before, describe, test } from 'node:test'

import { WindowPointer, driverSkip, playlist, programWithSet, track } from '../lib/e2e.mjs'
import { makeFolders } from '../lib/host.mjs'
import { scrolledAtRest } from '../lib/under_pointer.mjs'
import { canScreenshot, screenshot } from '../program/shell.mjs'

const START = Date.UTC(2026, 2, 1, 20)
const played = (t, startMs, endMs) => ({
  ...t,
  playHistory: [{ startedAt: new Date(START + startMs).toISOString(), endedAt: new Date(START + endMs).toISOString() }],
})

// A recording of 1:24 with a dozen plays in it, so that large rows need the area to scroll, and
// two plays started ten minutes after it ended.
const SET = {
  ...playlist('Friday set', [
    ...Array.from({ length: 12 }, (_, i) =>
      played(track(`t-${i + 1}`, `Track ${i + 1}`, i % 2 ? 'deck-2' : 'deck-1', i + 1), i * 5_000, i * 5_000 + 20_000),
    ),
    played(track('t-a', 'After Hours', 'deck-1', 20), 673_000, 813_000),
    played(track('t-b', 'Encore', 'deck-2', 21), 700_000, 760_000),
  ]),
  recordingStartTime: START,
  recordingEndTime: START + 84_000,
}

// Where the element's box lies (the page's pixels).
const box = (program, css) =>
  program.script(
    `const r = document.querySelector(args[0]).getBoundingClientRect();
     return { x: r.left, y: r.top, width: r.width, height: r.height };`,
    [css],
  )

const middle = (b, yFraction = 0.5) => ({ x: b.x + b.width / 3, y: b.y + b.height * yFraction })

// Turns the wheel one notch down at `point` and answers how far `scroller` moved, once it has
// stood still for 20 frames (a glide would still be moving it).
async function wheelNotch(program, pointer, scroller, point) {
  const from = await program.script(`return document.querySelector(args[0]).scrollTop;`, [scroller])
  await pointer.wheel(point)
  const rest = await program.inPage(scrolledAtRest, { css: scroller, from })
  return rest - from
}

for (const theme of ['dark', 'light']) {
  describe(`the summary in the window (${theme})`, { skip: driverSkip }, () => {
    const folders = makeFolders()
    const setFile = path.join(folders.root, 'sets', 'friday.json')
    const run = programWithSet(folders, setFile, SET, { theme })
    let pointer

    before(async () => {
      if (driverSkip) return
      await run.program.openMostRecent()
      await run.program.until(`document.querySelector('[data-test=summary]') !== null`, 'the recorded set')
      pointer = await WindowPointer.open(run.display.display, run.program)
    })
    after(() => pointer?.close())

    test('a wheel notch moves the rows at size L as far as the list, down to an outro no scroll bar covers', async () => {
      const { program } = run
      const listStep = await wheelNotch(program, pointer, '.main-content', middle(await box(program, '.main-content'), 0.75))
      assert.ok(listStep > 40, `a notch moved the list ${listStep} px`)
      await program.script(`document.querySelector('.main-content').scrollTo(0, 0);`)

      await program.click('[data-test=summary]')
      await program.until(`document.querySelector('.timeline-scroll') !== null`, 'the summary')
      await program.click('[data-group=size] .zoom-btn:last-child')
      await program.until(`document.querySelector('.size-value').textContent.trim() === 'L'`, 'row size L')
      const area = await box(program, '.timeline-scroll')
      const steps = []
      for (let notch = 0; notch < 40; notch++) {
        const step = await wheelNotch(program, pointer, '.timeline-scroll', middle(area))
        if (step === 0) break
        steps.push(step)
      }
      assert.ok(steps.length > 1, `the rows at size L fit without scrolling: no case (${steps})`)
      // Every notch but the last, which stops at the bottom, moves as far as the list's.
      assert.deepEqual(
        steps.slice(0, -1).filter((step) => Math.abs(step - listStep) > 1),
        [],
        `notches moved the timeline ${steps.join(', ')} px, the list ${listStep} px`,
      )
      assert.equal(
        await program.script(`const el = document.querySelector('.labels-column'); return el.scrollTop;`),
        await program.script(`return document.querySelector('.timeline-scroll').scrollTop;`),
        'the labels column and the timeline stand apart',
      )

      // At every zoom, scrolled to its end, the outro's bar ends inside the area's client box (what
      // the scroll bars leave), and a click on its end or its end time reaches it.
      for (const zoomSteps of [0, 4, 28]) {
        const outro = await program.script(
          `const zoom = document.querySelectorAll('[data-group=zoom] .zoom-btn');
           zoom[1].click();
           for (let i = 0; i < args[0]; i++) zoom[2].click();
           const area = document.querySelector('.timeline-scroll');
           await new Promise(requestAnimationFrame);
           area.scrollTo(area.scrollWidth, area.scrollTop);
           await new Promise(requestAnimationFrame);
           const bar = document.querySelector('.track-timeline[data-row=outro] .track-segment');
           const b = bar.getBoundingClientRect();
           const end = bar.querySelector('.segment-end').getBoundingClientRect();
           const a = area.getBoundingClientRect();
           const reaches = (x, y) => bar.contains(document.elementFromPoint(x, y));
           return {
             zoom: document.querySelector('.zoom-reset').textContent.trim(),
             inside: b.right > a.left && b.right <= a.left + area.clientWidth && b.bottom <= a.top + area.clientHeight,
             reached: reaches(b.right - 1, b.top + b.height / 2) && reaches(end.right - 1, b.bottom - 1),
           };`,
          [zoomSteps],
        )
        assert.deepEqual({ inside: outro.inside, reached: outro.reached }, { inside: true, reached: true }, `at ${outro.zoom}`)
      }
      if (canScreenshot()) assert.ok(await screenshot(run.display.display, `e2e-summary-size-l-${theme}.png`), 'nothing painted')
    })

    test('plays started after the recording ended are drawn at their own time', async () => {
      const { program } = run
      const bars = await program.script(
        `document.querySelector('[data-group=size] .zoom-btn:nth-child(3)').click();
         document.querySelector('[data-group=zoom] .zoom-reset').click();
         const area = document.querySelector('.timeline-scroll');
         await new Promise(requestAnimationFrame);
         const row = document.querySelector('.track-timeline[data-track="t-a"]');
         area.scrollTo(0, row.offsetTop - area.clientHeight / 2);
         await new Promise(requestAnimationFrame);
         const left = document.querySelector('.timeline-content').getBoundingClientRect().left;
         return ['t-a', 't-b', 't-12'].map((id) => {
           const bar = document.querySelector('.track-timeline[data-track="' + id + '"] .track-segment');
           return [id, Math.round(bar.getBoundingClientRect().left - left), bar.querySelector('.segment-start').textContent];
         });`,
      )
      // The last play within the recording ends at 1:15, the recording at 1:24: a play ten minutes
      // later stands well to the right of every play within it.
      const [[, afterHours], [, encore], [, last]] = bars
      assert.ok(afterHours > last + 300 && encore > afterHours, `bars at ${JSON.stringify(bars)}`)
      assert.deepEqual(
        bars.map(([id, , start]) => [id, start]),
        [
          ['t-a', '11:13'],
          ['t-b', '11:40'],
          ['t-12', '0:55'],
        ],
      )
      if (canScreenshot()) assert.ok(await screenshot(run.display.display, `e2e-summary-after-stop-${theme}.png`), 'nothing painted')
    })
  })
}

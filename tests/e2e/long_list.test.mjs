// A set longer than the window in the real program, driven through WebKitWebDriver: while the DJ
// scrolls down the list during a recording, the header, the clock and Stop stay in view, and Stop
// is pressed where it stands; a scroll by key stops with the key.
// Binds the fixed overlay ports: never beside another test that does.
import assert from 'node:assert/strict'
import path from 'node:path'
import { describe, test } from 'node:test'

import { driverSkip, playlist, programWithSet, track } from '../lib/e2e.mjs'
import { makeFolders } from '../lib/host.mjs'
import { canScreenshot, screenshot } from '../program/shell.mjs'

describe('a long set in the window', { skip: driverSkip }, () => {
  const folders = makeFolders()
  const setFile = path.join(folders.root, 'sets', 'long.json')
  const tracks = Array.from({ length: 12 }, (_, i) => track(`t-${i + 1}`, `Track ${i + 1}`, i % 2 === 0 ? 'deck-1' : 'deck-2', i + 1))
  const run = programWithSet(folders, setFile, playlist('Long set', tracks))

  // Whether the element is wholly inside the window and is what a click at its middle reaches.
  const inView = (css) =>
    run.program.script(
      `const el = document.querySelector(args[0]);
       const r = el.getBoundingClientRect();
       const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
       return r.top >= 0 && r.bottom <= window.innerHeight && (hit === el || el.contains(hit));`,
      [css],
    )

  test('the header, the clock and Stop stay in view while the list scrolls, and Stop ends the recording', async () => {
    await run.program.openMostRecent()
    await run.program.until(`document.querySelectorAll('.track-item').length > 0`, 'the long set')
    await run.program.click('[data-test=start]')
    await run.program.until(`document.querySelector('[data-test=stop]') !== null`, 'the recording')
    await run.program.script(`const main = document.querySelector('.main-content'); main.scrollTo(0, main.scrollHeight);`)
    await run.program.until(`document.querySelector('.main-content').scrollTop > 600`, 'the list scrolled down')
    await run.program.until(
      `[...document.querySelectorAll('.track-item [data-test=title]')].some((i) => i.value === 'Track 12')`,
      'the last track drawn',
    )
    for (const css of ['[data-test=stop]', '[data-test=clock]', '[data-test=save]', '#mix-name']) {
      assert.equal(await inView(css), true, `${css} left the window once the list scrolled`)
    }
    if (canScreenshot()) assert.ok(await screenshot(run.display.display, 'e2e-long-list-scrolled.png'), 'nothing painted')

    const scrolled = await run.program.script(`return document.querySelector('.main-content').scrollTop;`)
    await run.program.click('[data-test=stop]')
    await run.program.click('[data-test=confirm-stop]')
    await run.program.until(`document.querySelector('[data-test=start]') !== null`, 'the recording stopped')
    // Pressing Stop did not move the list back to the top.
    assert.equal(await run.program.script(`return document.querySelector('.main-content').scrollTop;`), scrolled)
  })

  // WebKit glided on for up to a second after the last key, and a click made meanwhile landed on
  // a row that slid under the pointer.
  test('a scroll by key ends where the key leaves it', async () => {
    const place = () => run.program.script(`return document.querySelector('.main-content').scrollTop;`)
    // The list's place on each of the next 30 frames, once the keys have moved it from `from`.
    const framesAfter = (from) =>
      run.program.script(
        `const main = document.querySelector('.main-content');
         for (let frame = 0; frame < 120 && main.scrollTop === args[0]; frame++) await new Promise(requestAnimationFrame);
         if (main.scrollTop === args[0]) return ['the keys never moved the list'];
         const seen = [];
         for (let frame = 0; frame < 30; frame++) {
           seen.push(main.scrollTop);
           await new Promise(requestAnimationFrame);
         }
         return [...new Set(seen)];`,
        [from],
      )
    await run.program.script(
      `document.querySelector('.main-content').scrollTo(0, 0); document.querySelector('[data-test=tracks-section]').focus();`,
    )
    for (const keys of [['\uE015', '\uE015', '\uE015'], ['\uE00F'], ['\uE013', '\uE013']]) {
      const from = await place()
      await run.program.session.pressKeys(keys)
      const seen = await framesAfter(from)
      assert.equal(seen.length, 1, `the list glided on after ${keys.length} key(s): ${seen.join(', ')}`)
    }
  })
})

// Closing the main window while the page holds the close guard: the shell asks the page with
// "app:close-requested" and closes when the page says close_ready, or after 2 s at the latest;
// a second request while it waits changes nothing; without the guard the window closes at once.
// The probe page (tests/probe/page/close_probe.js) plays the page's part; the test
// plays the window manager, sending the close request a close button sends.
// Runs alone (run.mjs): the window must close within bounds of wall time.
import assert from 'node:assert/strict'
import { existsSync } from 'node:fs'
import { after, before, describe, test } from 'node:test'

import { Shell, bridgeProbePath, pollUntil, startDisplay } from './shell.mjs'
import { X11Connection, windowsTitled } from './x11.mjs'

const probeBuilt = existsSync(bridgeProbePath)
let display
let x11

before(async () => {
  if (!probeBuilt) return
  display = await startDisplay()
  x11 = await X11Connection.open(display.display)
})

after(async () => {
  x11?.close()
  if (display) assert.ok(await display.stop(), 'Xvfb did not end')
})

// Resolves with the milliseconds from `since` to the program's exit, or null after `timeoutMs`.
function exitWithin(shell, since, timeoutMs) {
  return Promise.race([
    shell.exited.then(({ code, signal }) => ({ code, signal, ms: Date.now() - since })),
    new Promise((resolve) => setTimeout(() => resolve(null), timeoutMs)),
  ])
}

const cases = [
  // how: the page's part; asked: close requests the page hears; ms: bounds of the time to close.
  { how: 'answer', asked: 1, ms: [300, 1700], what: 'the page answers: the window closes then' },
  { how: 'silent', asked: 1, ms: [1900, 6000], what: 'the page never answers: the window closes after 2 s' },
  { how: 'unguarded', asked: 0, ms: [0, 1500], what: 'no guard: the window closes at once' },
  { how: 'cleared', asked: 0, ms: [0, 1500], what: 'a guard given back: the window closes at once' },
]

describe('the close handshake', { skip: !probeBuilt && 'probe not built (unit tests off)' }, () => {
  for (const { how, asked, ms, what } of cases) {
    test(what, async () => {
      const shell = new Shell({ display: display.display, program: bridgeProbePath, env: { TARVELO_PROBE_MODE: `close-${how}` } })
      try {
        const ready = await shell.waitForPageLine('close probe ready ', 60000)
        assert.match(
          ready,
          /^close probe ready \w+: Invalid argument 'active' for command set_close_guard: expected a boolean, found a string$/,
        )
        let main
        assert.ok(await pollUntil(() => (main = windowsTitled(display.display, 'Tarvelo')[0]), 10000), 'no window titled Tarvelo')
        const since = Date.now()
        await x11.closeWindow(main.id)
        if (asked) {
          await shell.waitForPageLine('close requested 1 ', 10000)
          // A second request while the shell waits for the page.
          await x11.closeWindow(main.id)
        }
        const exit = await exitWithin(shell, since, 10000)
        assert.ok(exit, `the program was still running 10 s after the close request:\n${shell.lines.join('\n')}`)
        assert.deepEqual({ code: exit.code, signal: exit.signal }, { code: 0, signal: null })
        assert.ok(exit.ms >= ms[0] && exit.ms <= ms[1], `closed after ${exit.ms} ms, not within [${ms}]`)
        const heard = shell.lines.filter((l) => l.includes('[Tarvelo] close requested '))
        assert.equal(heard.length, asked, heard.join('\n'))
        if (asked) assert.ok(heard[0].endsWith('close requested 1 {}'), heard[0])
        const readySent = shell.lines.some((l) => l.includes('[Tarvelo] close ready sent'))
        assert.equal(readySent, how === 'answer')
      } finally {
        assert.ok(await shell.stop(), 'the probe left processes behind')
      }
    })
  }
})

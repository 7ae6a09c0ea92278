// A minimised window costs nothing: while the DJ has the program minimised during a live set
// (recording, a track playing, unsaved), its page knows it is hidden, the playing glow and the
// clock's pulse stand still and the clock does not tick; brought back, all of it runs again and
// the clock shows the right time at once. Binds the fixed overlay ports: never beside another test
// that does.
// Runs alone (run.mjs): the restored clock may lag the wall clock by a second at most.
import assert from 'node:assert/strict'
import { mkdirSync, writeFileSync } from 'node:fs'
import path from 'node:path'
import { after, before, test } from 'node:test'

import { DrivenProgram, driverSkip, playlist, track, writeConfig } from '../lib/e2e.mjs'
import { makeFolders } from '../lib/host.mjs'
import { pollUntil, startDisplay } from '../program/shell.mjs'
import { X11Connection, windowsTitled } from '../program/x11.mjs'

let display
let folders
let program
let x11

before(async () => {
  if (driverSkip) return
  display = await startDisplay()
  folders = makeFolders()
  mkdirSync(folders.root, { recursive: true })
  const setFile = path.join(folders.root, 'set.json')
  writeFileSync(setFile, JSON.stringify(playlist('Late set', [track('a', 'Opening', 'deck-1', 1), track('b', 'Closing', 'deck-2', 2)])))
  writeConfig(folders, { recentPlaylists: [setFile] })
  program = await DrivenProgram.start({ display: display.display, folders })
  x11 = await X11Connection.open(display.display)
})

after(async () => {
  x11?.close()
  if (program) await program.stop()
  if (display) assert.ok(await display.stop(), 'Xvfb did not end')
  folders?.cleanup()
})

// What runs in the page: its visibility, its endless animations by state (none in a live set: its
// glow and pulse move in the clock's frames), the playing glow's opacity and the clock's text.
const pageState = () =>
  program.script(`const endless = document.getAnimations().filter((a) => a.effect?.getTiming().iterations === Infinity);
    return {
      visibility: document.visibilityState,
      rootHidden: document.documentElement.classList.contains('page-hidden'),
      running: endless.filter((a) => a.playState === 'running').length,
      glow: document.querySelector('.track-item.playing [data-pulse]')?.style.opacity ?? null,
      clock: document.querySelector('[data-test=clock]')?.textContent ?? null,
    };`)

test('a minimised window stops its animations and its clock, and takes them up again when restored', { skip: driverSkip }, async () => {
  await program.openMostRecent()
  await program.waitForRows([
    ['Opening', false, false],
    ['Closing', false, false],
  ])
  await program.click('[data-test=start]')
  const startedAt = Date.now()
  await program.script(`document.querySelector('.track-item [data-test=play]').click();`)
  await program.until(
    `document.querySelector('.track-item.playing') && document.querySelector('.dirty-indicator') && document.querySelector('.clock.running')`,
    'a live set',
  )

  const shown = await pageState()
  assert.equal(shown.visibility, 'visible')
  // Nothing of a live set is an endless animation, which the web view would step at the display's rate.
  assert.equal(shown.running, 0, JSON.stringify(shown))
  assert.ok(await pollUntil(async () => (await pageState()).glow !== shown.glow, 5000), 'the playing glow does not move')

  const [main] = windowsTitled(display.display, 'Tarvelo')
  assert.ok(main, 'the main window is not on the display')
  await x11.unmapWindow(main.id)
  let hidden
  assert.ok(
    await pollUntil(
      async () => (hidden = await pageState()).visibility === 'hidden' && hidden.rootHidden && hidden.running === 0,
      15000,
      100,
    ),
    `the minimised page still runs: ${JSON.stringify(hidden)}`,
  )
  // Several display frames and clock frames long: the clock's text and the glow stay as they were.
  await new Promise((r) => setTimeout(r, 300))
  const later = await pageState()
  assert.deepEqual([later.clock, later.glow], [hidden.clock, hidden.glow])

  await x11.mapWindow(main.id)
  let back
  assert.ok(
    await pollUntil(async () => (back = await pageState()).visibility === 'visible' && !back.rootHidden, 15000, 100),
    `the restored page stands still: ${JSON.stringify(back)}`,
  )
  // The clock runs from the recording's start time: at least the time since Start was pressed.
  const [h, m, s] = back.clock.split(':').map(Number)
  assert.ok((h * 3600 + m * 60 + s) * 1000 >= Date.now() - startedAt - 1000, `${back.clock} after ${Date.now() - startedAt} ms`)
  assert.ok(await pollUntil(async () => (await pageState()).clock !== back.clock, 5000), 'the restored clock does not move')
  assert.ok(await pollUntil(async () => (await pageState()).glow !== back.glow, 5000), 'the restored glow does not move')
})

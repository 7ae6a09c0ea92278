// The program by keyboard alone: from a fresh window the DJ opens the set, plays a track and
// stops it with Tab, Enter and Space only, and the session log and the window follow.
// Binds the fixed overlay ports: never beside another test that does.
import assert from 'node:assert/strict'
import { mkdirSync, writeFileSync } from 'node:fs'
import path from 'node:path'
import { after, before, test } from 'node:test'

import { DrivenProgram, driverSkip, playlist, track, writeConfig } from '../lib/e2e.mjs'
import { makeFolders } from '../lib/host.mjs'
import { startDisplay } from '../program/shell.mjs'
import { KEY } from '../lib/webdriver.mjs'

const folders = makeFolders()
const setFile = path.join(folders.root, 'sets', 'keys.json')
let display
let program

before(async () => {
  if (driverSkip) return
  display = await startDisplay()
  mkdirSync(path.dirname(setFile), { recursive: true })
  writeFileSync(setFile, JSON.stringify(playlist('Keys', [track('t-1', 'Alpha', 'deck-1', 1), track('t-2', 'Beta', 'deck-2', 2)])))
  writeConfig(folders, { recentPlaylists: [setFile] })
  program = await DrivenProgram.start({ display: display.display, folders })
})

after(async () => {
  if (program) assert.ok(await program.stop(), 'the driver or the program left processes behind')
  if (display) assert.ok(await display.stop(), 'Xvfb did not end')
  folders.cleanup()
})

// What has the focus: its data-test name and the title of its row.
const focused = (p) =>
  p.script(`const at = document.activeElement;
    return [at?.getAttribute('data-test') ?? null, at?.closest('.track-item')?.querySelector('[data-test=title]')?.value ?? null];`)

// Tab until the focus is on `name` (in the row titled `row`, when given); a bounded number of presses.
async function tabTo(name, row = null) {
  for (let press = 0; press < 40; press++) {
    await program.session.pressKeys([KEY.tab])
    const [at, title] = await focused(program)
    if (at === name && (row === null || title === row)) return
  }
  assert.fail(`Tab never reached ${name}${row ? ' of ' + row : ''}`)
}

test('a track is played and stopped by keyboard alone', { skip: driverSkip }, async () => {
  await program.until(`document.querySelector('.playlist-view') !== null`, 'the editor')
  await tabTo('open')
  await program.session.pressKeys([KEY.enter])
  await program.until(`document.activeElement?.closest('.open-dialog') !== null`, 'the focus in the Open dialog')
  // The dialog's first stop is the most recent set.
  await program.session.pressKeys([KEY.enter])
  await program.waitForRows([
    ['Alpha', false, false],
    ['Beta', false, false],
  ])

  await tabTo('play', 'Beta')
  await program.session.pressKeys([' '])
  await program.waitForRows([
    ['Alpha', false, false],
    ['Beta', true, false],
  ])
  await program.waitForLogEntry('[ACTION] [TRACK] Start playing - Beta on deck deck-2')
  await program.session.pressKeys([' '])
  await program.waitForRows([
    ['Alpha', false, false],
    ['Beta', false, true],
  ])
  await program.waitForLogEntry('[ACTION] [TRACK] Stop playing - Beta on deck deck-2')
  assert.deepEqual(await focused(program), ['play', 'Beta'])
})

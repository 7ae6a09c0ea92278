// The program by keyboard alone: from a fresh window the DJ opens the set, plays a track and
// stops it with Tab, Enter and Space only, and the session log and the window follow.
// Binds the fixed overlay ports: never beside another test that does.
import assert from 'node:assert/strict'
import path from 'node:path'
import { test } from 'node:test'

import { driverSkip, playlist, programWithSet, track } from '../lib/e2e.mjs'
import { makeFolders } from '../lib/host.mjs'
import { KEY } from '../lib/webdriver.mjs'

const folders = makeFolders()
const setFile = path.join(folders.root, 'sets', 'keys.json')
const run = programWithSet(folders, setFile, playlist('Keys', [track('t-1', 'Alpha', 'deck-1', 1), track('t-2', 'Beta', 'deck-2', 2)]))

// What has the focus: its data-test name and the title of its row.
const focused = (p) =>
  p.script(`const at = document.activeElement;
    return [at?.getAttribute('data-test') ?? null, at?.closest('.track-item')?.querySelector('[data-test=title]')?.value ?? null];`)

// Tab until the focus is on `name` (in the row titled `row`, when given); a bounded number of presses.
async function tabTo(name, row = null) {
  for (let press = 0; press < 40; press++) {
    await run.program.session.pressKeys([KEY.tab])
    const [at, title] = await focused(run.program)
    if (at === name && (row === null || title === row)) return
  }
  assert.fail(`Tab never reached ${name}${row ? ' of ' + row : ''}`)
}

test('a track is played and stopped by keyboard alone', { skip: driverSkip }, async () => {
  await run.program.until(`document.querySelector('.playlist-view') !== null`, 'the editor')
  await tabTo('open')
  await run.program.session.pressKeys([KEY.enter])
  await run.program.until(`document.activeElement?.closest('.open-dialog') !== null`, 'the focus in the Open dialog')
  // The dialog opens on Close, which loses nothing; Tab goes round to its first stop, the most
  // recent set.
  assert.equal((await focused(run.program))[0], 'close')
  await run.program.session.pressKeys([KEY.tab])
  await run.program.session.pressKeys([KEY.enter])
  await run.program.waitForRows([
    ['Alpha', false, false],
    ['Beta', false, false],
  ])

  await tabTo('play', 'Beta')
  await run.program.session.pressKeys([' '])
  await run.program.waitForRows([
    ['Alpha', false, false],
    ['Beta', true, false],
  ])
  await run.program.waitForLogEntry('[ACTION] [TRACK] Start playing - Beta on deck deck-2')
  await run.program.session.pressKeys([' '])
  await run.program.waitForRows([
    ['Alpha', false, false],
    ['Beta', false, true],
  ])
  await run.program.waitForLogEntry('[ACTION] [TRACK] Stop playing - Beta on deck deck-2')
  assert.deepEqual(await focused(run.program), ['play', 'Beta'])
})

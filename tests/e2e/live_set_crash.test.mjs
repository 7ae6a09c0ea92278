// A crash seconds after a play: with the autosave at its usual interval (30 s), a play started
// while the set was already unsaved must still reach the autosave file within a few seconds, so
// that a crash right after it loses nothing of what the DJ played. Binds the fixed overlay ports:
// never beside another test that does.
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import path from 'node:path'
import { after, before, describe, test } from 'node:test'

import { DrivenProgram, driverSkip, writeConfig } from '../lib/e2e.mjs'
import { makeFolders } from '../lib/host.mjs'
import { pollUntil, startDisplay } from '../program/shell.mjs'

const row = (n, css) => `.track-list > :nth-child(${n}) ${css}`
// A play is written as the set's live record is: well before the next tick of the interval.
const LIVE_BOUND_MS = 10000

describe('a crash right after a play', { skip: driverSkip }, () => {
  const folders = makeFolders()
  const autosaveFile = path.join(folders.dataDir, 'autosave.json')
  let display
  let program

  before(async () => {
    display = await startDisplay()
    writeConfig(folders, { autoSaveInterval: 30 })
  })

  after(async () => {
    if (program) assert.ok(await program.stop(), 'the driver or the program left processes behind')
    if (display) assert.ok(await display.stop(), 'Xvfb did not end')
    folders.cleanup()
  })

  const readAutosave = () => {
    try {
      return JSON.parse(readFileSync(autosaveFile, 'utf8'))
    } catch {
      return null
    }
  }

  const played = (autosave) => autosave.playlist.tracks.filter((t) => t.playHistory.length > 0).map((t) => t.title)

  async function autosaveUntil(check, what, timeoutMs) {
    let autosave
    const held = await pollUntil(() => (autosave = readAutosave()) !== null && check(autosave), timeoutMs)
    assert.ok(held, `the autosave did not hold ${what} within ${timeoutMs} ms: ${autosave && JSON.stringify(played(autosave))}`)
    return autosave
  }

  test('the last play of a recording is recovered after SIGKILL', async () => {
    program = await DrivenProgram.start({ display: display.display, folders })
    const titles = ['One', 'Two', 'Three']
    for (let i = 0; i < titles.length; i++) await program.click('[data-test=add-track]')
    for (const [i, title] of titles.entries()) await program.type(row(i + 1, '[data-test=title]'), title)
    await program.click('[data-test=start]')
    await program.click(row(1, '[data-test=play]'))
    await program.click(row(2, '[data-test=play]'))
    // The two plays in the file (up to an interval's tick on a program that waits for it).
    await autosaveUntil((a) => played(a).length === 2, 'the first two plays', 45000)

    await program.click(row(3, '[data-test=play]'))
    await autosaveUntil((a) => played(a).includes('Three'), 'the third play', LIVE_BOUND_MS)
    await program.kill()
    assert.ok(await program.stop(), 'the driver or the program left processes behind')

    program = await DrivenProgram.start({ display: display.display, folders })
    await program.click('.recovery-dialog [data-test=recover]')
    await program.waitForRows([
      ['One', false, true],
      ['Two', false, true],
      ['Three', false, true],
    ])
  })
})

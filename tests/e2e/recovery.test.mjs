// A crash in the middle of an unsaved, recording set: the program killed with SIGKILL, the next
// start offers the autosaved set, Recover brings it back (the open recording ended at the last
// autosave), and the recovered set stays protected: its autosave file stays, its next change is
// autosaved, and a second crash is recovered as well; a play made seconds before a crash is not
// lost. Binds the fixed overlay ports: never beside another test that does.
import assert from 'node:assert/strict'
import { existsSync, readFileSync } from 'node:fs'
import path from 'node:path'
import { after, before, describe, test } from 'node:test'

import { DrivenProgram, driverSkip, writeConfig } from '../lib/e2e.mjs'
import { makeFolders } from '../lib/host.mjs'
import { pollUntil, startDisplay } from '../program/shell.mjs'

const row = (n, css) => `.track-list > :nth-child(${n}) ${css}`

const readAutosaveOf = (folders) => {
  try {
    return JSON.parse(readFileSync(path.join(folders.dataDir, 'autosave.json'), 'utf8'))
  } catch {
    return null
  }
}

async function autosaveOfUntil(folders, check, what, timeoutMs = 15000) {
  let autosave
  assert.ok(
    await pollUntil(() => (autosave = readAutosaveOf(folders)) !== null && check(autosave), timeoutMs),
    `the autosave did not hold ${what} within ${timeoutMs} ms: ${JSON.stringify(autosave)?.slice(0, 2000)}`,
  )
  return autosave
}

describe('a set that survives crashes', { skip: driverSkip }, () => {
  const folders = makeFolders()
  const autosaveFile = path.join(folders.dataDir, 'autosave.json')
  let display
  let program
  let lost

  before(async () => {
    display = await startDisplay()
    // A one-second autosave period, so that the autosave file catches up with every change.
    writeConfig(folders, { autoSaveInterval: 1 })
  })

  after(async () => {
    if (program) assert.ok(await program.stop(), 'the driver or the program left processes behind')
    if (display) assert.ok(await display.stop(), 'Xvfb did not end')
    folders.cleanup()
  })

  const readAutosave = () => readAutosaveOf(folders)
  const autosaveUntil = (check, what) => autosaveOfUntil(folders, check, what)

  // Kills the running program, then starts it again on the same folders.
  async function crashAndRestart() {
    await program.kill()
    assert.ok(await program.stop(), 'the driver or the program left processes behind')
    program = await DrivenProgram.start({ display: display.display, folders })
  }

  test('a set killed while recording and playing is still in the autosave file', async () => {
    program = await DrivenProgram.start({ display: display.display, folders })
    await program.click('[data-test=add-track]')
    await program.click('[data-test=add-track]')
    await program.type(row(1, '[data-test=title]'), 'Keep')
    await program.type(row(2, '[data-test=title]'), 'Safe')
    await program.type('#mix-name', 'Lost')
    await program.click('[data-test=start]')
    await program.click(row(1, '[data-test=play]'))
    lost = await autosaveUntil((a) => a.playlist.name === 'Lost' && a.playlist.tracks[0]?.isPlaying === true, 'the playing track')
    await crashAndRestart()
    assert.deepEqual(readAutosave(), lost, 'the start changed the autosave before the DJ chose')
  })

  test('the next start offers the set, and Recover brings it back with the recording ended', async () => {
    await program.find('.recovery-dialog')
    const shown = await program.script(`return ['mix-name', 'track-count', 'original-file'].map((name) =>
      document.querySelector('.recovery-dialog [data-test=' + name + ']')?.textContent ?? null);`)
    assert.match(shown[0], /Lost/)
    assert.match(shown[1], /2/)
    assert.equal(shown[2], null, 'a file row for a set never saved')

    await program.click('.recovery-dialog [data-test=recover]')
    await program.waitForRows([
      ['Keep', false, true],
      ['Safe', false, false],
    ])
    await program.until(`document.querySelector('#mix-name').value === 'Lost'`, 'the mix name back')
    // The recording had not ended: it ends at the autosave's time, and the clock shows its length.
    await program.find('[data-test=start]')
    const clock = await program.session.elementText(await program.find('[data-test=clock]'))
    const length = Date.parse(lost.savedAt) - lost.playlist.recordingStartTime
    const [h, m, s] = clock.split(':').map(Number)
    assert.equal(Math.round((h * 3600 + m * 60 + s) * 1000), length, clock)
    // The recovered set is saved nowhere yet: it stays marked unsaved, and its autosave stays
    // on disk, so that a crash right now loses nothing.
    assert.equal(await program.script(`return document.querySelector('.dirty-indicator') !== null;`), true)
    assert.ok(existsSync(autosaveFile), 'the recovery deleted the autosave')
  })

  test('the recovered set is autosaved again at its next change', async () => {
    await program.click('[data-test=add-track]')
    const again = await autosaveUntil((a) => a.playlist.tracks.length === 3, 'the third track')
    assert.equal(again.originalPath, null)
    assert.equal(again.playlist.name, 'Lost')
    assert.equal(again.playlist.recordingEndTime, Date.parse(lost.savedAt))
    const [keep] = again.playlist.tracks
    assert.equal(keep.isPlaying, false)
    // The open play ends with the autosave's time text exactly as it was stored.
    assert.equal(keep.playHistory.at(-1).endedAt, lost.savedAt)
    assert.equal(keep.playHistory.at(-1).startedAt, lost.playlist.tracks[0].playHistory.at(-1).startedAt)
    const log = program.logEntries()
    // The autosave holds the decks as configured, as a save does: the set comes back with them.
    const loaded = log.indexOf('[ACTION] [PLAYLIST] Load playlist - Lost (2 tracks, 2 decks)')
    assert.ok(loaded > 0, log.join('\n'))
    assert.ok(log.indexOf('[INFO] [AUTOSAVE] Autosave system initialized') > loaded, 'the autosave started before the choice')
  })

  test('a second crash is recovered with the change made after the first', async () => {
    await program.type(row(3, '[data-test=title]'), 'New')
    await autosaveUntil((a) => a.playlist.tracks[2]?.title === 'New', 'the new title')
    await crashAndRestart()
    await program.click('.recovery-dialog [data-test=recover]')
    await program.waitForRows([
      ['Keep', false, true],
      ['Safe', false, false],
      ['New', false, false],
    ])
  })
})

// A crash seconds after a play: with the autosave at its usual interval (30 s), a play started
// while the set was already unsaved must still reach the autosave file within a few seconds, so
// that a crash right after it loses nothing of what the DJ played.
describe('a crash right after a play', { skip: driverSkip }, () => {
  const folders = makeFolders()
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

  const played = (autosave) => autosave.playlist.tracks.filter((t) => t.playHistory.length > 0).map((t) => t.title)
  const autosaveUntil = (check, what, timeoutMs) => autosaveOfUntil(folders, check, what, timeoutMs)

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
    // Written as a play of the live set is, well before the interval's next tick.
    await autosaveUntil((a) => played(a).includes('Three'), 'the third play', 10000)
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

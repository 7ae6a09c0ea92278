// A DJ's evening in the window, driven through WebKitWebDriver as a person would: open the set
// file, add and name tracks, name the mix, record and play on two decks, save, start afresh and
// reopen the file, restyle the overlay; checked from outside on disk (the set file, the
// autosave, the configuration, the session log) and on the overlay page in Chromium.
//
// The native save dialog is not driven: the set file is prepared by the test and named in the
// configuration's recent list, so the DJ opens it first and every Save then writes to it without
// asking (the path the view was given), as a set that already has a file does.
// Binds the fixed overlay ports: never beside another test that does.
import assert from 'node:assert/strict'
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs'
import path from 'node:path'
import { after, before, describe, test } from 'node:test'

import { DrivenProgram, launchChromium, OverlayScene, driverSkip, playlist, writeConfig } from '../lib/e2e.mjs'
import { makeFolders } from '../lib/host.mjs'
import { pollUntil, startDisplay } from '../program/shell.mjs'

const row = (n, css) => `.track-list > :nth-child(${n}) ${css}`
const iso = /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/

describe("a DJ's set, from the first track to the reopened file", { skip: driverSkip }, () => {
  const folders = makeFolders()
  const setFile = path.join(folders.root, 'sets', 'friday.json')
  const autosaveFile = path.join(folders.dataDir, 'autosave.json')
  let display
  let program
  let browser
  let scene
  let clockAtSave

  before(async () => {
    display = await startDisplay()
    mkdirSync(path.dirname(setFile), { recursive: true })
    writeFileSync(setFile, JSON.stringify(playlist('', [])))
    // A one-second autosave period, so that the autosave file catches up with every change.
    writeConfig(folders, { recentPlaylists: [setFile], autoSaveInterval: 1 })
    program = await DrivenProgram.start({ display: display.display, folders })
    browser = await launchChromium()
  })

  after(async () => {
    await browser?.close()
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

  test('the DJ opens the set file and builds the set; the autosave follows while it is unsaved', async () => {
    await program.openMostRecent()
    await program.until(`document.querySelector('.empty-state') !== null`, 'the empty set')
    await program.click('[data-test=add-track]')
    await program.click('[data-test=add-track]')
    await program.waitForRows([
      ['', false, false],
      ['', false, false],
    ])
    await program.type(row(1, '[data-test=title]'), 'Alpha')
    await program.type(row(1, '[data-test=artist]'), 'Ann')
    await program.type(row(2, '[data-test=title]'), 'Beta')
    await program.type(row(2, '[data-test=artist]'), 'Bob')
    // The second track goes to the second deck through its deck dialog.
    await program.click(row(2, '[data-test=deck-box]'))
    await program.click('.deck-dialog [data-test=deck-deck-2]')
    await program.until(
      `document.querySelector(${JSON.stringify(row(2, '[data-test=deck-name]'))}).textContent === 'Vinyl 2'`,
      'Beta on Vinyl 2',
    )
    await program.type('#mix-name', 'Friday')
    await program.until(`document.querySelector('.dirty-indicator') !== null`, 'the unsaved mark')

    let autosave
    const caughtUp = await pollUntil(() => {
      autosave = readAutosave()
      return autosave?.playlist.name === 'Friday' && autosave.playlist.tracks.map((t) => t.artist).join() === 'Ann,Bob'
    }, 15000)
    assert.ok(caughtUp, `the autosave holds ${JSON.stringify(autosave)}`)
    assert.equal(autosave.originalPath, setFile)
    assert.deepEqual(
      autosave.playlist.tracks.map((t) => [t.title, t.deckId, t.order]),
      [
        ['Alpha', 'deck-1', 1],
        ['Beta', 'deck-2', 2],
      ],
    )
    // The set file itself is untouched until the DJ saves.
    assert.deepEqual(JSON.parse(readFileSync(setFile, 'utf8')).tracks, [])
  })

  test('a recording with plays on two decks reaches the overlay page as it happens', async () => {
    scene = await OverlayScene.open(browser, await program.overlayPort())
    await scene.waitForReceived('DECKS_CONFIG')
    await program.click('[data-test=start]')
    await program.find('[data-test=stop]')
    await program.click(row(1, '[data-test=play]'))
    await program.click(row(2, '[data-test=play]'))
    await scene.waitForTitles(['Alpha', 'Beta'])
    const badges = await scene.page.$$eval('#tracks-container .track .deck-badge', (all) => all.map((b) => b.textContent))
    assert.deepEqual(badges, ['Vinyl 1', 'Vinyl 2'])
    await program.waitForRows([
      ['Alpha', true, false],
      ['Beta', true, false],
    ])
    await program.click(row(1, '[data-test=play]'))
    await scene.waitForTitles(['Beta'])

    // Stop, then confirm: Beta's open play ends with the recording.
    await program.click('[data-test=stop]')
    await program.click('[data-test=confirm-stop]')
    await program.find('[data-test=start]')
    await program.waitForRows([
      ['Alpha', false, true],
      ['Beta', false, true],
    ])
    await program.find('[data-test=summary]')
    clockAtSave = await program.session.elementText(await program.find('[data-test=clock]'))
    assert.match(clockAtSave, /^00:00:\d\d\.\d{3}$/)
  })

  test('Save writes the set file, clears the autosave and puts the file first in the recent list', async () => {
    await program.click('[data-test=save]')
    await program.until(`document.querySelector('.dirty-indicator') === null`, 'a clean session')
    assert.ok(await pollUntil(() => !existsSync(autosaveFile), 10000), 'the autosave outlived the save')

    const text = readFileSync(setFile, 'utf8')
    assert.match(text, /^\{\n {2}"id": "/)
    assert.ok(!text.endsWith('\n'), 'a final newline')
    const saved = JSON.parse(text)
    assert.equal(saved.name, 'Friday')
    assert.equal(saved.version, '0.7.0')
    assert.ok(saved.recordingEndTime > saved.recordingStartTime, JSON.stringify(saved))
    assert.deepEqual(
      saved.tracks.map((t) => [t.title, t.artist, t.deckId, t.order, t.isPlaying, t.playHistory.length]),
      [
        ['Alpha', 'Ann', 'deck-1', 1, false, 1],
        ['Beta', 'Bob', 'deck-2', 2, false, 1],
      ],
    )
    for (const t of saved.tracks) {
      assert.match(t.id, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/)
      const [play] = t.playHistory
      assert.match(play.startedAt, iso)
      assert.match(play.endedAt, iso)
      assert.ok(play.startedAt < play.endedAt, JSON.stringify(play))
      assert.ok(Date.parse(play.startedAt) >= saved.recordingStartTime, JSON.stringify(play))
    }
    // The play still open at the stop ends at the moment Stop was pressed.
    assert.equal(saved.tracks[1].playHistory[0].endedAt, new Date(saved.recordingEndTime).toISOString())
    assert.deepEqual(
      saved.decks.map((d) => [d.id, d.name]),
      [
        ['deck-1', 'Vinyl 1'],
        ['deck-2', 'Vinyl 2'],
      ],
    )
    const config = JSON.parse(readFileSync(path.join(folders.dataDir, 'config.json'), 'utf8'))
    assert.deepEqual(config.recentPlaylists, [setFile])
  })

  test('New empties the window, and the file reopens from the recent list as it was saved', async () => {
    await program.click('[data-test=new]')
    await program.until(
      `document.querySelector('.empty-state') !== null && document.querySelector('#mix-name').value === ''`,
      'an empty set',
    )
    await program.until(`document.querySelector('[data-test=clock]') === null`, 'no clock after New')
    await program.openMostRecent()
    await program.waitForRows([
      ['Alpha', false, true],
      ['Beta', false, true],
    ])
    await program.until(`document.querySelector('#mix-name').value === 'Friday'`, 'the mix name back')
    assert.equal(await program.session.elementText(await program.find('[data-test=clock]')), clockAtSave)
    await program.find('[data-test=summary]')
    assert.equal(await program.script(`return document.querySelector('.dirty-indicator') === null;`), true)
  })

  test('a style setting changed in the setup view restyles the overlay page at once', async () => {
    await program.click('a[href="/setup"]')
    await program.click('select[data-setting=textAlign] option[value=right]')
    assert.ok(
      await pollUntil(() => scene.received.some((m) => m.type === 'CONFIG_UPDATE' && m.payload.textAlign === 'right'), 10000),
      'no restyle reached the overlay page',
    )
    await scene.page.waitForSelector('#tracks-container.align-right', { state: 'attached', timeout: 10000 })
    await program.click('a[href="/"]')
    await program.click(row(1, '[data-test=play]'))
    await scene.waitForTitles(['Alpha'])
    assert.equal(await scene.page.$$eval('#tracks-container .track.text-right', (all) => all.length), 1)
    // The setting stays in memory until the setup view saves it.
    const config = JSON.parse(readFileSync(path.join(folders.dataDir, 'config.json'), 'utf8'))
    assert.equal(config.overlay.textAlign, 'left')
  })

  test("the session log holds the DJ's actions in the order made", async () => {
    await program.waitForLogEntry('[ACTION] [TRACK] Start playing - Alpha on deck deck-1')
    const entries = program.logEntries()
    const story = [
      '[ACTION] [PLAYLIST] Load playlist - ',
      '[ACTION] [TRACK] Add track - Deck deck-1, order 1',
      '[ACTION] [TRACK] Add track - Deck deck-1, order 2',
      '[INFO] [AUTOSAVE] Autosave completed',
      '[ACTION] [PLAYLIST] Set mix name - Friday',
      '[ACTION] [RECORDING] Start recording - Mix: Friday',
      '[ACTION] [TRACK] Start playing - Alpha on deck deck-1',
      '[ACTION] [TRACK] Start playing - Beta on deck deck-2',
      '[ACTION] [TRACK] Stop playing - Alpha on deck deck-1',
      '[ACTION] [RECORDING] Stop recording - Duration: ',
      `[ACTION] [PLAYLIST] Save playlist - ${setFile}`,
      '[INFO] [AUTOSAVE] Autosave cleared after manual save',
      '[ACTION] [PLAYLIST] New playlist - Created empty playlist',
      '[ACTION] [PLAYLIST] Load playlist - Friday (2 tracks, 2 decks)',
      '[ACTION] [TRACK] Start playing - Alpha on deck deck-1',
    ]
    let at = 0
    for (const entry of entries) if (at < story.length && entry.startsWith(story[at])) at += 1
    assert.equal(at, story.length, `missing or out of order: "${story[at]}"; log:\n${entries.join('\n')}`)
    // One line per change of the mix name, each with the whole name so far.
    assert.deepEqual(
      entries.filter((e) => e.startsWith('[ACTION] [PLAYLIST] Set mix name - ')).map((e) => e.slice(35)),
      ['F', 'Fr', 'Fri', 'Frid', 'Frida', 'Friday'],
    )
    // The duration is the whole seconds between start and stop as saved.
    const saved = JSON.parse(readFileSync(setFile, 'utf8'))
    const seconds = Math.round((saved.recordingEndTime - saved.recordingStartTime) / 1000)
    assert.ok(entries.includes(`[ACTION] [RECORDING] Stop recording - Duration: ${seconds}s`), entries.join('\n'))
  })
})

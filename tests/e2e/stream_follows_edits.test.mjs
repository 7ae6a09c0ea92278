// What the stream shows of a playing track follows what the DJ corrects in the window: the title
// typed in its row, its deck renamed in Setup (with the deck's picture kept), and an Undo, each
// seen on the overlay page in Chromium within a bound, with no new play.
// Binds the fixed overlay ports: never beside another test that does.
import assert from 'node:assert/strict'
import path from 'node:path'
import { after, before, describe, test } from 'node:test'

import { OverlayScene, driverSkip, launchChromium, playlist, programWithSet, track } from '../lib/e2e.mjs'
import { makeFolders } from '../lib/host.mjs'
import { pollUntil } from '../program/shell.mjs'

// Typing pauses for 300 ms before the list goes out; the rest is room for a busy machine.
const BOUND_MS = 10_000

describe('the stream follows edits of a playing track', { skip: driverSkip }, () => {
  const folders = makeFolders()
  const setFile = path.join(folders.root, 'sets', 'friday.json')
  const run = programWithSet(
    folders,
    setFile,
    playlist('Friday set', [track('t-1', 'Alpha', 'deck-1', 1), track('t-2', 'Beta', 'deck-2', 2)]),
  )
  let browser
  let scene

  // What the overlay page shows of its tracks: title, deck name, and whether the badge has the
  // deck's picture.
  const shown = () =>
    scene.page.evaluate(() =>
      [...document.querySelectorAll('#tracks-container .track:not([class*="-exit"])')].map((box) => [
        box.querySelector('.track-title')?.textContent ?? null,
        box.querySelector('.deck-badge-name')?.textContent ?? null,
        box.querySelector('.deck-badge-icon') !== null,
      ]),
    )

  async function waitForShown(expected, what) {
    let seen
    const held = await pollUntil(async () => JSON.stringify((seen = await shown())) === JSON.stringify(expected), BOUND_MS)
    assert.ok(held, `${what}: the stream shows ${JSON.stringify(seen)}, not ${JSON.stringify(expected)}`)
  }

  before(async () => {
    if (driverSkip) return
    browser = await launchChromium()
    const { program } = run
    await program.openMostRecent()
    await program.until(`document.querySelectorAll('.track-item').length === 2`, 'the set')
    scene = await OverlayScene.open(browser, await program.overlayPort())
    await scene.waitForReceived('DECKS_CONFIG')
    await program.click('[data-test=start]')
    await program.find('[data-test=stop]')
    await program.click('.track-list > :nth-child(1) [data-test=play]')
    await waitForShown([['Alpha', 'Vinyl 1', true]], 'the play')
  })

  after(async () => {
    await browser?.close()
  })

  // The title the window shows in the first row.
  const rowTitle = () => run.program.script(`return document.querySelector('.track-list > :nth-child(1) [data-test=title]').value;`)
  let from

  test('a title typed in the row reaches the stream once typing pauses', async () => {
    from = scene.received.length
    await run.program.type('.track-list > :nth-child(1) [data-test=title]', ' Mix')
    await waitForShown([['Alpha Mix', 'Vinyl 1', true]], 'the title typed')
  })

  test('a deck renamed in Setup and saved renames the badge and keeps its picture', async () => {
    const { program } = run
    await program.click('a.nav-link[href$="/setup"]')
    await program.type('.deck-row[data-deck=deck-1] .deck-name', ' Left')
    await program.click('.save-config')
    await program.click('a.nav-link[href$="/"]')
    await waitForShown([[await rowTitle(), 'Vinyl 1 Left', true]], 'the deck renamed')
  })

  test('Undo of the title edit reaches the stream, and the play went on throughout', async () => {
    const { program } = run
    await program.click('[data-test=undo]')
    await program.waitForRows([
      ['Alpha', true, false],
      ['Beta', false, false],
    ])
    await waitForShown([['Alpha', 'Vinyl 1 Left', true]], 'the title edit undone')
    // No list sent on the way left the playing track out (the box was never taken off).
    assert.deepEqual(
      scene.received.slice(from).filter((m) => m.type === 'PLAYING_UPDATE' && m.payload.tracks.length !== 1),
      [],
    )
  })
})

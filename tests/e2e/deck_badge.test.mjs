// The deck badge as the window's preview draws it (the real web view, driven by WebKitWebDriver)
// and as the stream draws it (the overlay page in Chromium, from the program's own server). The
// two engines measure one text a pixel apart: a deck name the preview shows whole must not be cut
// on the stream. Binds the fixed overlay ports: never beside another test that does.
import assert from 'node:assert/strict'
import path from 'node:path'
import { after, before, describe, test } from 'node:test'

import { artifactsDir } from '../lib/browser.mjs'
import { OverlayScene, driverSkip, launchChromium, playlist, programWithSet, track } from '../lib/e2e.mjs'
import { makeFolders } from '../lib/host.mjs'
import { canScreenshot, screenshot } from '../program/shell.mjs'

// Names about as wide as the badge's 52 pixels of room at the default size, one on each side of
// it in both engines, and one far too long for it.
const DECKS = [
  { id: 'deck-1', name: 'CDJ Right', type: 'cd', order: 1 },
  { id: 'deck-2', name: 'CDJ Left', type: 'cd', order: 2 },
  { id: 'deck-3', name: 'Vinyl Right', type: 'vinyl', order: 3 },
  { id: 'deck-4', name: 'Controller Left', type: 'controller', order: 4 },
]

// The items have come in: no animation that ends is still running.
const AT_REST =
  'document.getAnimations().every((a) => a.playState !== "running" || !Number.isFinite(a.effect?.getComputedTiming().endTime))'

// Each badge's name: the width its text takes, the room its box gives, and whether it is cut.
const MEASURE = `[...document.querySelectorAll(SCOPE + ' .deck-badge-name')].map((name) => {
  const text = document.createRange();
  text.selectNodeContents(name);
  return { name: name.textContent, text: text.getBoundingClientRect().width, room: name.clientWidth, cut: name.scrollWidth > name.clientWidth };
}).sort((a, b) => a.name.localeCompare(b.name))`

describe('the deck badge in the preview and on the stream', { skip: driverSkip }, () => {
  const folders = makeFolders()
  const setFile = path.join(folders.root, 'friday.json')
  const tracks = DECKS.map((deck, i) => track(`t-${i + 1}`, `Track ${i + 1}`, deck.id, i + 1))
  const run = programWithSet(folders, setFile, playlist('Friday set', tracks), { decks: DECKS })
  let browser

  before(async () => {
    if (!driverSkip) browser = await launchChromium()
  })

  after(async () => {
    await browser?.close()
  })

  test('what the preview shows whole, the stream shows whole', async () => {
    const { display, program } = run
    await program.openMostRecent()
    await program.until('document.querySelectorAll(".track-item").length === 4', 'the four rows')
    const port = await program.overlayPort()
    await program.script(`document.querySelectorAll('.track-item [data-test=play]').forEach((button) => button.click());`)
    await program.click('.nav-link[href="/preview"]')
    await program.until('document.querySelectorAll(".preview-area .deck-badge-name").length === 4', 'four badges in the preview')
    await program.until(AT_REST, 'the preview at rest')
    const preview = await program.script(`const SCOPE = '.preview-area'; return ${MEASURE};`)

    const scene = await OverlayScene.open(browser, port)
    await scene.waitForTitles(['Track 1', 'Track 2', 'Track 3', 'Track 4'])
    await scene.page.waitForFunction(AT_REST)
    const stream = await scene.page.evaluate(`(() => { const SCOPE = '#tracks-container'; return ${MEASURE}; })()`)

    if (canScreenshot()) await screenshot(display.display, 'deck-badge-preview-webkit.png')
    await scene.page.locator('#tracks-container').screenshot({ path: path.join(artifactsDir, 'deck-badge-stream-chromium.png') })

    const seen = JSON.stringify({ preview, stream })
    assert.deepEqual(
      stream.map((badge) => badge.name),
      preview.map((badge) => badge.name),
    )
    for (const [at, shown] of preview.entries()) {
      if (!shown.cut) assert.equal(stream[at].cut, false, `"${shown.name}" is whole in the preview, cut on the stream: ${seen}`)
    }
    // The case met on the stream, and a name too long for either: the comparison is not idle.
    assert.equal(preview.find((badge) => badge.name === 'CDJ Right').cut, false, seen)
    assert.equal(preview.find((badge) => badge.name === 'Controller Left').cut, true, seen)
    assert.equal(stream.find((badge) => badge.name === 'Controller Left').cut, true, seen)
    await scene.close()
  })
})

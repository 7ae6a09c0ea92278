// The deck badge as the window's preview draws it (the real web view, driven by WebKitWebDriver)
// and as the stream draws it (the overlay page in Chromium, from the program's own server). The
// two engines measure one text a pixel apart: a deck name the preview shows whole must not be cut
// on the stream. Binds the fixed overlay ports: never beside another test that does.
import assert from 'node:assert/strict'
import path from 'node:path'
import { after, before, describe, test } from 'node:test'

import { artifactsDir } from '../lib/browser.mjs'
import { OverlayScene, RemoteClient, driverSkip, launchChromium, playlist, programWithSet, track } from '../lib/e2e.mjs'
import { makeFolders } from '../lib/host.mjs'
import { canScreenshot, screenshot } from '../program/shell.mjs'

// Names of several widths around the badge's 52 pixels of room at the default size: short ones,
// ones just inside and just past the room in either engine, Latin with and without accents,
// Cyrillic and Japanese, and ones far too long for it.
const NAMES = [
  'CD 1',
  'CDJ Left',
  'CDJ Right',
  'Technics SL',
  'Vinyl Right',
  'Controller Left',
  'Platine Été',
  'Señor Ñandú',
  'Deck Ærøskøbing',
  'Дека 1',
  'Вертушка',
  'Проигрыватель',
  'デッキ',
  'ターンテーブル',
  'コントローラー左',
]
const TYPES = ['cd', 'vinyl', 'controller', 'software']
const DECKS = NAMES.map((name, i) => ({ id: `deck-${i + 1}`, name, type: TYPES[i % TYPES.length], order: i + 1 }))
const TITLES = DECKS.map((_deck, i) => `Track ${i + 1}`)

// The items have come in: no animation that ends is still running.
const AT_REST =
  'document.getAnimations().every((a) => a.playState !== "running" || !Number.isFinite(a.effect?.getComputedTiming().endTime))'

// Each badge's name: the width its text takes, the room its box gives, whether it is cut, and the
// face it asks for (a generic or inherited family resolves to another face on another machine).
const MEASURE = `[...document.querySelectorAll(SCOPE + ' .deck-badge-name')].map((name) => {
  const text = document.createRange();
  text.selectNodeContents(name);
  return { name: name.textContent, text: text.getBoundingClientRect().width, room: name.clientWidth, cut: name.scrollWidth > name.clientWidth, font: getComputedStyle(name).fontFamily + ' ' + getComputedStyle(name).fontWeight };
}).sort((a, b) => a.name.localeCompare(b.name))`

describe('the deck badge in the preview and on the stream', { skip: driverSkip }, () => {
  const folders = makeFolders()
  const setFile = path.join(folders.root, 'friday.json')
  const tracks = DECKS.map((deck, i) => track(`t-${i + 1}`, `Track ${i + 1}`, deck.id, i + 1))
  const run = programWithSet(folders, setFile, playlist('Friday set', tracks), { decks: DECKS })
  let browser
  let remote

  before(async () => {
    if (!driverSkip) browser = await launchChromium()
  })

  after(async () => {
    remote?.close()
    await browser?.close()
  })

  test('what the preview shows whole, the stream shows whole', async () => {
    const { display, program } = run
    await program.openMostRecent()
    await program.until('document.querySelectorAll(".track-item").length > 0', 'the rows')
    const port = await program.overlayPort()
    // The list draws only the rows in view: every track is started from a remote control.
    remote = await RemoteClient.connect(port)
    for (const { id } of tracks) remote.send('PLAY_TRACK', { track_id: id })
    await program.click('.nav-link[href="/preview"]')
    await program.until(
      `document.querySelectorAll(".preview-area .deck-badge-name").length === ${DECKS.length}`,
      'every badge in the preview',
    )
    await program.until(AT_REST, 'the preview at rest')
    const preview = await program.script(`const SCOPE = '.preview-area'; return ${MEASURE};`)

    const scene = await OverlayScene.open(browser, port)
    await scene.waitForTitles(TITLES)
    await scene.page.waitForFunction(AT_REST)
    const stream = await scene.page.evaluate(`(() => { const SCOPE = '#tracks-container'; return ${MEASURE}; })()`)

    if (canScreenshot()) await screenshot(display.display, 'deck-badge-preview-webkit.png')
    await scene.page.locator('#tracks-container').screenshot({ path: path.join(artifactsDir, 'deck-badge-stream-chromium.png') })

    const seen = JSON.stringify({ preview, stream })
    assert.deepEqual(
      stream.map((badge) => badge.name),
      preview.map((badge) => badge.name),
    )
    assert.deepEqual(
      stream.map((badge) => badge.font),
      preview.map((badge) => badge.font),
      seen,
    )
    assert.match(preview[0].font, /^"?DejaVu Sans"?, /, seen)
    for (const [at, shown] of preview.entries()) {
      if (!shown.cut) assert.equal(stream[at].cut, false, `"${shown.name}" is whole in the preview, cut on the stream: ${seen}`)
    }
    // Both engines draw the one face, so they measure a name alike: apart by less than the slack
    // the stream's name is given (the web view rounds each glyph to whole pixels). The table holds
    // names whole and cut in each script: the comparison is not idle.
    for (const [at, shown] of preview.entries()) assert.ok(Math.abs(shown.text - stream[at].text) < 3, `"${shown.name}": ${seen}`)
    const cut = (name) => [preview, stream].map((side) => side.find((badge) => badge.name === name).cut)
    assert.deepEqual(
      ['CDJ Right', 'Дека 1', 'デッキ', 'Controller Left', 'Проигрыватель', 'コントローラー左'].map(cut),
      [
        [false, false],
        [false, false],
        [false, false],
        [true, true],
        [true, true],
        [true, true],
      ],
      seen,
    )
    await scene.close()
  })
})

// A DJ's opened set, watched by a streaming scene (the overlay page in Chromium, loaded from the
// program's own server) and steered by a remote control (a WebSocket client): the scene is
// greeted and asks for the decks, every remote command changes the session in the window, and
// both clients see the same broadcasts in the order the session made them. Binds the fixed
// overlay ports: never beside another test that does.
import assert from 'node:assert/strict'
import { readFileSync, writeFileSync } from 'node:fs'
import path from 'node:path'
import { after, before, describe, test } from 'node:test'

import {
  DrivenProgram,
  launchChromium,
  OverlayScene,
  RemoteClient,
  driverSkip,
  playlist,
  titlesOf,
  track,
  writeConfig,
} from '../lib/e2e.mjs'
import { makeFolders } from '../lib/host.mjs'
import { pollUntil, startDisplay } from '../program/shell.mjs'
import { readQrCode } from '../lib/qr_code.mjs'

describe('a set steered from outside', { skip: driverSkip }, () => {
  const folders = makeFolders()
  const setFile = path.join(folders.root, 'friday.json')
  let display
  let program
  let browser
  let scene
  let remote
  let port

  before(async () => {
    display = await startDisplay()
    writeFileSync(
      setFile,
      JSON.stringify(
        playlist('Friday set', [
          track('a', 'Opening', 'deck-1', 1, { trackUrl: 'https://example.com/a' }),
          track('b', 'Second', 'deck-1', 2),
          track('c', 'Third', 'deck-2', 3),
        ]),
      ),
    )
    writeConfig(folders, { recentPlaylists: [setFile] })
    program = await DrivenProgram.start({ display: display.display, folders })
    await program.openMostRecent()
    await program.waitForRows([
      ['Opening', false, false],
      ['Second', false, false],
      ['Third', false, false],
    ])
    port = await program.overlayPort()
    browser = await launchChromium()
  })

  after(async () => {
    remote?.close()
    await browser?.close()
    if (program) assert.ok(await program.stop(), 'the driver or the program left processes behind')
    if (display) assert.ok(await display.stop(), 'Xvfb did not end')
    folders.cleanup()
  })

  // What the window shows of the recording and of the unsaved mark.
  const windowState = () =>
    program.script(`return {
      start: document.querySelector('[data-test=start]') !== null,
      stop: document.querySelector('[data-test=stop]') !== null,
      clock: document.querySelector('[data-test=clock]')?.textContent ?? null,
      dirty: document.querySelector('.dirty-indicator') !== null,
    };`)

  // The messages received until the answer to a request sent after them (itself left out).
  async function messagesUntilFence() {
    remote.send('GET_DECK_CANDIDATES', { deck_id: 'fence' })
    const taken = []
    for (let m = await remote.next(); m.type !== 'DECK_CANDIDATES' || m.payload.deckId !== 'fence'; m = await remote.next()) taken.push(m)
    return taken
  }

  test('the scene is greeted with the style, the recording status and the playing tracks, asks for the decks and shows nothing playing', async () => {
    scene = await OverlayScene.open(browser, port)
    await scene.waitForReceived('DECKS_CONFIG')
    await scene.waitForReceived('PLAYING_UPDATE')
    // The window greets the scene; the server answers its request for the decks by itself, so
    // that answer may come anywhere among the greeting's messages.
    const [style, status] = scene.received.filter((m) => m.type !== 'DECKS_CONFIG')
    assert.deepEqual(scene.received.find((m) => m.type === 'PLAYING_UPDATE').payload, { tracks: [] })
    assert.equal(style.type, 'CONFIG_UPDATE')
    assert.equal(style.payload.textAlign, 'left')
    assert.deepEqual(style.payload.customFonts, {})
    assert.deepEqual(status, { type: 'RECORDING_STATUS', payload: { is_recording: false } })
    assert.deepEqual(scene.sent, [{ type: 'GET_DECKS_CONFIG', payload: {} }])
    const decks = scene.received.find((m) => m.type === 'DECKS_CONFIG')
    // The opened file carries no decks: the configured ones stay.
    assert.deepEqual(
      decks.payload.decks.map((d) => [d.id, d.name, d.type]),
      [
        ['deck-1', 'Vinyl 1', 'vinyl'],
        ['deck-2', 'Vinyl 2', 'vinyl'],
      ],
    )
    assert.deepEqual(await scene.shownTitles(), [])
    assert.equal(await scene.page.getAttribute('#connection-status', 'class'), 'connected')
  })

  test('a remote control is greeted too, and the window counts both clients', async () => {
    remote = await RemoteClient.connect(port)
    const [style] = await remote.expect(
      ['CONFIG_UPDATE'],
      ['RECORDING_STATUS', { is_recording: false }],
      ['PLAYING_UPDATE', { tracks: [] }],
    )
    assert.equal(style.payload.fontFamily, 'sans-serif')
    await program.until(`document.querySelector('.status-connected')?.textContent.includes('2 connected')`, 'two clients counted')
  })

  test('plays and stops from the remote reach the window and the scene, in order', async () => {
    remote.send('PLAY_TRACK', { track_id: 'a' })
    const [first] = await remote.expect(['PLAYING_UPDATE'])
    assert.deepEqual(first.payload.tracks, [
      { id: 'a', title: 'Opening', artist: 'DJ a', deckName: 'Vinyl 1', qrCodeUrl: 'https://example.com/a' },
    ])
    remote.send('PLAY_TRACK', { track_id: 'c' })
    assert.deepEqual(titlesOf((await remote.expect(['PLAYING_UPDATE']))[0]), ['Opening', 'Third'])
    await scene.waitForTitles(['Opening', 'Third'])
    await program.waitForRows([
      ['Opening', true, false],
      ['Second', false, false],
      ['Third', true, false],
    ])

    // A track that does not exist, or already plays, changes nothing and sends nothing: the
    // answer to the request after them comes first.
    remote.send('PLAY_TRACK', { track_id: 'nowhere' })
    remote.send('PLAY_TRACK', { track_id: 'a' })
    remote.send('GET_DECK_CANDIDATES', { deck_id: 'deck-1' })
    await remote.expect([
      'DECK_CANDIDATES',
      {
        deckId: 'deck-1',
        nextUnplayed: { id: 'b', title: 'Second', artist: 'DJ b' },
        currentlyPlaying: { id: 'a', title: 'Opening', artist: 'DJ a' },
      },
    ])

    remote.send('TOGGLE_DECK', { deck_id: 'deck-2' })
    assert.deepEqual(titlesOf((await remote.expect(['PLAYING_UPDATE']))[0]), ['Opening'])
    remote.send('STOP_DECK', { deck_id: 'deck-1' })
    assert.deepEqual(titlesOf((await remote.expect(['PLAYING_UPDATE']))[0]), [])
    await scene.waitForTitles([])
    await program.waitForRows([
      ['Opening', false, true],
      ['Second', false, false],
      ['Third', false, true],
    ])
    // Nothing plays on the deck any more: a second stop sends nothing.
    remote.send('STOP_DECK', { deck_id: 'deck-1' })
    remote.send('GET_DECK_CANDIDATES', { deck_id: 'deck-2' })
    await remote.expect(['DECK_CANDIDATES', { deckId: 'deck-2', lastPlayed: { id: 'c', title: 'Third', artist: 'DJ c' } }])

    // A toggle on a silent deck starts its first track never played, the next one stops it.
    remote.send('TOGGLE_DECK', { deck_id: 'deck-1' })
    assert.deepEqual(titlesOf((await remote.expect(['PLAYING_UPDATE']))[0]), ['Second'])
    await scene.waitForTitles(['Second'])
    await program.waitForRows([
      ['Opening', false, true],
      ['Second', true, false],
      ['Third', false, true],
    ])
    remote.send('TOGGLE_DECK', { deck_id: 'deck-1' })
    assert.deepEqual(titlesOf((await remote.expect(['PLAYING_UPDATE']))[0]), [])
    await scene.waitForTitles([])
  })

  test("a remote recording clears the plays, runs the window's clock and stops once", async () => {
    remote.send('START_RECORDING')
    await remote.expect(['RECORDING_STATUS', { is_recording: true }], ['PLAYING_UPDATE', { tracks: [] }])
    await program.waitForRows([
      ['Opening', false, false],
      ['Second', false, false],
      ['Third', false, false],
    ])
    let state = await windowState()
    assert.equal(state.stop, true, JSON.stringify(state))
    // The clock runs: two readings differ.
    const before = state.clock
    await program.until(`document.querySelector('[data-test=clock]').textContent !== ${JSON.stringify(before)}`, 'a running clock')

    remote.send('PLAY_TRACK', { track_id: 'b' })
    assert.deepEqual(titlesOf((await remote.expect(['PLAYING_UPDATE']))[0]), ['Second'])
    await scene.waitForTitles(['Second'])
    remote.send('STOP_DECK', { deck_id: 'deck-1' })
    await remote.expect(['PLAYING_UPDATE', { tracks: [] }])
    remote.send('STOP_RECORDING')
    await remote.expect(['RECORDING_STATUS', { is_recording: false }], ['PLAYING_UPDATE', { tracks: [] }])
    // Nothing records any more: a second stop sends nothing.
    remote.send('STOP_RECORDING')
    assert.deepEqual(await messagesUntilFence(), [])
    await scene.waitForTitles([])
    await program.waitForRows([
      ['Opening', false, false],
      ['Second', false, true],
      ['Third', false, false],
    ])
    state = await windowState()
    assert.equal(state.start, true, JSON.stringify(state))
    assert.match(state.clock, /^\d\d:\d\d:\d\d\.\d{3}$/)
    assert.equal(state.dirty, true)
  })

  test('a remote save writes the set to its file and the window turns clean', async () => {
    remote.send('SAVE_PLAYLIST')
    await remote.expect(['SAVE_RESULT', { success: true, message: null }])
    const saved = JSON.parse(readFileSync(setFile, 'utf8'))
    assert.equal(saved.name, 'Friday set')
    assert.ok(saved.recordingEndTime > saved.recordingStartTime, JSON.stringify(saved))
    assert.deepEqual(
      saved.tracks.map((t) => [t.id, t.isPlaying, t.playHistory.length]),
      [
        ['a', false, 0],
        ['b', false, 1],
        ['c', false, 0],
      ],
    )
    assert.ok(saved.tracks[1].playHistory[0].endedAt, 'the play was left open')
    assert.deepEqual(
      saved.decks.map((d) => d.id),
      ['deck-1', 'deck-2'],
    )
    await program.until(`document.querySelector('.dirty-indicator') === null`, 'a clean session')
  })

  test('a remote reset clears the plays and the recording in the window', async () => {
    remote.send('PLAY_TRACK', { track_id: 'c' })
    await remote.expect(['PLAYING_UPDATE'])
    await scene.waitForTitles(['Third'])
    remote.send('RESET_SESSION')
    // The session clears its plays and tells the overlay (not waited for); the bridge then
    // sends an empty list and the status, each waited for. Lists leave the page one at a time,
    // a list waiting behind another replaced by the next: the two empty lists may go as one.
    const reset = [await remote.next()]
    while (reset.at(-1).type !== 'RECORDING_STATUS') reset.push(await remote.next())
    assert.deepEqual(reset.at(-1).payload, { is_recording: false })
    const lists = reset.slice(0, -1)
    assert.ok(lists.length >= 1 && lists.length <= 2, JSON.stringify(reset))
    for (const list of lists) assert.deepEqual(list, { type: 'PLAYING_UPDATE', payload: { tracks: [] } })
    assert.deepEqual(await messagesUntilFence(), [])
    await scene.waitForTitles([])
    await program.waitForRows([
      ['Opening', false, false],
      ['Second', false, false],
      ['Third', false, false],
    ])
    // No recording is left: the clock is gone; the cleared session is unsaved.
    await program.until(`document.querySelector('[data-test=clock]') === null`, 'no clock')
    assert.equal((await windowState()).dirty, true)
  })

  test('the scene saw every broadcast the remote saw, in the same order', async () => {
    // The scene's own greeting and deck list (which may come before the greeting's style) came
    // before the remote connected; the remote's greeting (the second style the scene saw) went to both.
    const secondStyle = (messages) =>
      messages.findIndex((m, i) => m.type === 'CONFIG_UPDATE' && messages.slice(0, i).some((e) => e.type === 'CONFIG_UPDATE'))
    const sinceRemote = () => scene.received.slice(secondStyle(scene.received))
    await pollUntil(() => sinceRemote().length >= remote.received.length, 10000)
    assert.deepEqual(sinceRemote(), remote.received)
    const lists = remote.received.filter((m) => m.type === 'PLAYING_UPDATE').map(titlesOf)
    assert.deepEqual(lists.slice(0, 12), [
      [],
      ['Opening'],
      ['Opening', 'Third'],
      ['Opening'],
      [],
      ['Second'],
      [],
      [],
      ['Second'],
      [],
      [],
      ['Third'],
    ])
    // Then the reset's empty lists.
    assert.deepEqual(
      lists.slice(12),
      lists.slice(12).map(() => []),
    )
  })

  test('a scene loaded mid-set shows the tracks playing, and the scene already showing them does not animate them again', async () => {
    remote.send('PLAY_TRACK', { track_id: 'a' })
    await remote.expect(['PLAYING_UPDATE'])
    remote.send('PLAY_TRACK', { track_id: 'c' })
    await remote.expect(['PLAYING_UPDATE'])
    await scene.waitForTitles(['Opening', 'Third'])
    // Once every animation has ended (the boxes that arrived, and the one that left before),
    // the early scene's boxes must stay the same boxes, never given an enter class.
    const settledBoxes = () =>
      scene.page.evaluate(() => {
        const shown = [...document.querySelectorAll('#tracks-container > .track')]
        return shown.length === 2 && shown.every((box) => !/-(enter|exit)/.test(box.className))
      })
    assert.ok(await pollUntil(settledBoxes, 10000), 'the early scene never settled')
    await scene.page.evaluate(() => {
      const container = document.getElementById('tracks-container')
      window.kept = [...container.children]
      window.changes = []
      new MutationObserver((records) => {
        for (const record of records) {
          if (record.type === 'childList' && record.target === container && record.addedNodes.length > 0) window.changes.push('box added')
          if (record.type === 'attributes' && record.target.classList.contains('track') && /-enter/.test(record.target.className))
            window.changes.push(record.target.className)
        }
      }).observe(container, { childList: true, subtree: true, attributes: true, attributeFilter: ['class'] })
    })

    // A browser source reloaded mid-set: a new page, with no play or stop after it.
    const late = await OverlayScene.open(browser, port)
    try {
      await late.waitForTitles(['Opening', 'Third'])
      const shown = await late.page.evaluate(() =>
        [...document.querySelectorAll('#tracks-container .track')].map((box) => ({
          id: box.dataset.id,
          qr: box.querySelector('.qr-code img')?.getAttribute('src') ?? null,
        })),
      )
      assert.deepEqual(shown, [
        { id: 'a', qr: `/v1/create-qr-code/?size=200x200&data=${encodeURIComponent('https://example.com/a')}` },
        { id: 'c', qr: null },
      ])
      // Its QR picture is drawn by the program and reads back as the track's link.
      await pollUntil(() => late.page.evaluate(() => document.querySelector('.qr-code img').naturalWidth === 200), 10000)
      const picture = await late.page.evaluate(async () => [
        ...new Uint8Array(await (await fetch(document.querySelector('.qr-code img').src)).arrayBuffer()),
      ])
      assert.equal(readQrCode(Buffer.from(picture)), 'https://example.com/a')

      // The greeting went to every client, in its order, the playing tracks last (the answer to
      // the new page's request for the decks may come anywhere among them).
      await late.waitForReceived('DECKS_CONFIG')
      const fences = () => scene.received.filter((m) => m.type === 'DECK_CANDIDATES' && m.payload.deckId === 'fence').length
      const fencesBefore = fences()
      const since = await messagesUntilFence()
      const greeting = since.filter((m) => m.type !== 'DECKS_CONFIG')
      assert.deepEqual(
        greeting.map((m) => m.type),
        ['CONFIG_UPDATE', 'RECORDING_STATUS', 'PLAYING_UPDATE'],
      )
      assert.deepEqual(titlesOf(greeting[2]), ['Opening', 'Third'])
      // The early scene has had all of it too.
      assert.ok(await pollUntil(() => fences() > fencesBefore, 10000), 'the early scene missed the answer')
      const early = await scene.page.evaluate(() => ({
        changes: window.changes,
        same: [...document.getElementById('tracks-container').children].every((box, i) => box === window.kept[i]),
      }))
      assert.deepEqual(early, { changes: [], same: true })
    } finally {
      await late.close()
    }
    remote.send('STOP_DECK', { deck_id: 'deck-1' })
    remote.send('STOP_DECK', { deck_id: 'deck-2' })
    await remote.expect(['PLAYING_UPDATE'], ['PLAYING_UPDATE', { tracks: [] }])
    await scene.waitForTitles([])
  })
})

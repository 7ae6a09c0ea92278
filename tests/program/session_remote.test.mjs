// An overlay client drives the DJ's session in the real program: its remote commands reach the
// page, the page answers with broadcasts in the order the session made them, and the unsaved
// session lands in the autosave file. Binds the fixed overlay ports: never run beside another
// test that does.
import assert from 'node:assert/strict'
import { spawnSync } from 'node:child_process'
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs'
import path from 'node:path'
import { after, before, describe, test } from 'node:test'
import WebSocket from 'ws'

import { makeFolders } from '../lib/host.mjs'
import { WebDriver, driverPath } from '../lib/webdriver.mjs'
import { Shell, pollUntil, programPath, startDisplay } from './shell.mjs'

let display
let shell
let client
let inbox = []
const inboxWaiters = new Set()

before(async () => {
  display = await startDisplay()
})

after(async () => {
  if (display) assert.ok(await display.stop(), 'Xvfb did not end')
})

// Opens an overlay client whose messages are queued for nextMessage().
async function connect(port) {
  inbox = []
  setAside = []
  const socket = new WebSocket(`ws://127.0.0.1:${port}`)
  socket.on('message', (data) => {
    const message = JSON.parse(String(data))
    const [waiter] = inboxWaiters
    if (waiter) {
      inboxWaiters.delete(waiter)
      waiter(message)
    } else inbox.push(message)
  })
  await new Promise((resolve, reject) => {
    socket.once('open', resolve)
    socket.once('error', reject)
  })
  return socket
}

// What the page sends every client on its own and a test may leave unasserted: see the
// recovered session below. Such messages are set aside in `setAside`.
let unasserted = () => false
let setAside = []

function takeMessage(timeoutMs) {
  if (inbox.length > 0) return Promise.resolve(inbox.shift())
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      inboxWaiters.delete(take)
      reject(new Error(`no message within ${timeoutMs} ms`))
    }, timeoutMs)
    const take = (message) => {
      clearTimeout(timer)
      resolve(message)
    }
    inboxWaiters.add(take)
  })
}

// The next message the client receives (or has received and not yet taken).
async function nextMessage(timeoutMs = 10000) {
  const deadline = Date.now() + timeoutMs
  for (;;) {
    const message = await takeMessage(Math.max(0, deadline - Date.now()))
    if (!unasserted(message)) return message
    setAside.push(message)
  }
}

function send(type, payload = {}) {
  client.send(JSON.stringify({ type, payload }))
}

async function expectMessages(...expected) {
  for (const [type, payload] of expected) {
    const message = await nextMessage()
    assert.equal(message.type, type, `expected ${type}, got ${JSON.stringify(message)}`)
    if (payload !== undefined) assert.deepEqual(message.payload, payload)
  }
}

// The bridge starts at mount, beside the loading of the settings. When its watchers were in place
// before the settings came in, they send the loaded style and decks to the clients connected by
// then: a client connects once those have gone out, so that it sees only its own greeting.
async function overlayPort() {
  const ready = '[WS Events] Listeners setup complete'
  await shell.waitForLine((line) => line.includes(ready), 'the remote bridge set up', 60000)
  await shell.waitForLine((line) => line.includes('Config loaded:'), 'the settings loaded', 60000)
  const order = (text) => shell.lines.findIndex((line) => line.includes(text))
  if (order(ready) < order('Config loaded:')) {
    await shell.waitForLine((line) => line.includes('[WS Event] Broadcasted updated overlay config'), 'the loaded style sent', 10000)
    await shell.waitForLine((line) => line.includes('[WS Event] Broadcasted updated decks config'), 'the loaded decks sent', 10000)
  }
  const line = await shell.waitForLine((l) => /Server (already running|ready) on port: \d+/.test(l), 'the overlay server port', 10000)
  return Number(/on port: (\d+)/.exec(line)[1])
}

describe('a new session driven by an overlay client', () => {
  before(() => {
    shell = new Shell({ display: display.display })
  })

  after(async () => {
    client?.terminate()
    if (shell) assert.ok(await shell.stop(), 'the program left processes behind')
  })

  test('a new client is greeted with the style, the recording status and the playing tracks, and nothing else', async () => {
    client = await connect(await overlayPort())
    const greeting = await nextMessage()
    assert.equal(greeting.type, 'CONFIG_UPDATE')
    assert.equal(greeting.payload.fontFamily, 'sans-serif')
    assert.deepEqual(greeting.payload.customFonts, {})
    await expectMessages(['RECORDING_STATUS', { is_recording: false }], ['PLAYING_UPDATE', { tracks: [] }])
  })

  test('requests are answered: an empty deck toggles nothing, candidates and decks come back', async () => {
    send('TOGGLE_DECK', { deck_id: 'deck-1' })
    send('GET_DECK_CANDIDATES', { deck_id: 'deck-1' })
    // The server leaves absent candidates out of the message.
    await expectMessages(['DECK_CANDIDATES', { deckId: 'deck-1' }])
    send('GET_DECKS_CONFIG')
    const decks = await nextMessage()
    assert.equal(decks.type, 'DECKS_CONFIG')
    assert.deepEqual(
      decks.payload.decks.map(({ id, name, type }) => ({ id, name, type })),
      [
        { id: 'deck-1', name: 'Vinyl 1', type: 'vinyl' },
        { id: 'deck-2', name: 'Vinyl 2', type: 'vinyl' },
      ],
    )
    // A picture the program does not hold is left out, never sent as its index page.
    for (const deck of decks.payload.decks) if (deck.image !== undefined) assert.match(deck.image, /^data:image\/[a-z+.-]+;base64,/)
  })

  test('a remote recording is broadcast in order and the unsaved session is autosaved at once', async () => {
    send('START_RECORDING')
    await expectMessages(['RECORDING_STATUS', { is_recording: true }], ['PLAYING_UPDATE', { tracks: [] }])
    const file = path.join(shell.folders.dataDir, 'autosave.json')
    assert.ok(await pollUntil(() => existsSync(file), 10000), 'no autosave file appeared')
    const text = readFileSync(file, 'utf8')
    assert.match(text, /^\{\n {2}"playlist": \{\n {4}"id": "[0-9a-f-]{36}",\n {4}"name": "",\n {4}"version": "0\.7\.0",\n/)
    assert.match(
      text,
      /\n {4}"tracks": \[\],\n {4}"decks": \[\n[\s\S]*\n {4}\],\n {4}"recordingStartTime": \d+\n {2}\},\n {2}"originalPath": null,\n {2}"savedAt": "[^"]+"\n\}$/,
    )
    const saved = JSON.parse(text)
    assert.deepEqual(Object.keys(saved), ['playlist', 'originalPath', 'savedAt'])
    // The decks as configured, as a save writes them.
    assert.deepEqual(
      saved.playlist.decks.map((deck) => deck.id),
      ['deck-1', 'deck-2'],
    )
    assert.match(saved.savedAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00$/)
    assert.ok(Math.abs(saved.playlist.recordingStartTime - Date.now()) < 60000)
  })

  test('a save without a file is refused, a stop and a reset are broadcast in order', async () => {
    send('SAVE_PLAYLIST')
    await expectMessages(['SAVE_RESULT', { success: false, message: 'No file path' }])
    send('STOP_RECORDING')
    await expectMessages(['RECORDING_STATUS', { is_recording: false }], ['PLAYING_UPDATE', { tracks: [] }])
    send('STOP_RECORDING')
    send('RESET_SESSION')
    // The session and the bridge each send the empty list; the page's sender sends only the
    // latest waiting list, so the second may be folded into the first when one is in flight.
    await expectMessages(['PLAYING_UPDATE', { tracks: [] }])
    let next = await nextMessage()
    if (next.type === 'PLAYING_UPDATE') {
      assert.deepEqual(next.payload, { tracks: [] })
      next = await nextMessage()
    }
    assert.deepEqual(next, { type: 'RECORDING_STATUS', payload: { is_recording: false } })
    assert.deepEqual(inbox, [])
  })
})

const haveDriver = spawnSync('sh', ['-c', `command -v ${driverPath}`], { stdio: 'ignore' }).status === 0

describe('a recovered session driven by an overlay client', { skip: !haveDriver && 'no WebKitWebDriver (webkit2gtk-driver)' }, () => {
  const folders = makeFolders()
  const setFile = path.join(folders.root, 'friday.json')
  const autosaveFile = path.join(folders.dataDir, 'autosave.json')
  let driver
  let page

  const track = (id, title, deckId, order, extra = {}) => ({
    id,
    title,
    artist: 'DJ ' + id,
    ...extra,
    deckId,
    order,
    isPlaying: false,
    playHistory: [],
  })

  before(async () => {
    // The page sends its style and decks to every client when the settings are in, and the
    // decks again when the recovered session brings its own. A client connected meanwhile gets
    // them before, between or after the messages asserted here, and none of them is asserted.
    unasserted = (message) => message.type === 'CONFIG_UPDATE' || message.type === 'DECKS_CONFIG'
    mkdirSync(folders.dataDir, { recursive: true })
    const playlist = {
      id: '5b0c6b8e-3c1f-4f7e-9a51-2f3c1d9e8a10',
      name: 'Friday set',
      version: '0.7.0',
      createdAt: '2026-03-01T19:30:00.000Z',
      updatedAt: '2026-03-01T20:10:00.000Z',
      tracks: [
        track('a', 'Opening', 'deck-1', 1, { trackUrl: 'https://example.com/a' }),
        track('b', 'Second', 'deck-1', 2),
        track('c', 'Third', 'deck-2', 3),
      ],
      decks: [
        { id: 'deck-1', name: 'Left', type: 'vinyl', order: 1 },
        { id: 'deck-2', name: 'Right', type: 'cd', order: 2 },
      ],
    }
    writeFileSync(autosaveFile, JSON.stringify({ playlist, originalPath: setFile, savedAt: '2026-03-01T20:10:00.000+00:00' }))
    driver = await WebDriver.start({ env: { ...folders.env, DISPLAY: display.display, TARVELO_AUTOMATION: '1' } })
    page = await driver.newSession(programPath)
    await page.waitForElements(30000)
    await page.findElement('css selector', '[data-test=recover]')
    await page.executeAsync('document.querySelector("[data-test=recover]").click(); arguments[arguments.length - 1](true)')
  })

  after(async () => {
    unasserted = () => false
    client?.terminate()
    await page?.delete().catch(() => {})
    if (driver) assert.ok(await driver.stop(), 'the driver or the program left processes behind')
    folders.cleanup()
  })

  test('the recovered tracks play remotely, a remote save clears the autosave, the next change is autosaved', async () => {
    const status = await page.executeAsync(
      'const done = arguments[arguments.length - 1]; window.__TARVELO__.invoke("get_ws_status").then(done, (e) => done(String(e)));',
    )
    assert.equal(status.ready, true, JSON.stringify(status))
    // The bridge greets only the clients that come after its set-up.
    assert.ok(
      await pollUntil(() => driver.output.includes('[WS Events] Listeners setup complete'), 60000),
      `the remote bridge was not set up:\n${driver.output}`,
    )
    client = await connect(status.port)
    // The greeting's style is set aside with the page's own (the new session above asserts a
    // greeting whole).
    await expectMessages(['RECORDING_STATUS', { is_recording: false }], ['PLAYING_UPDATE', { tracks: [] }])
    assert.ok(
      setAside.some((message) => message.type === 'CONFIG_UPDATE'),
      `no style in the greeting: ${JSON.stringify(setAside)}`,
    )

    send('TOGGLE_DECK', { deck_id: 'deck-1' })
    await expectMessages([
      'PLAYING_UPDATE',
      { tracks: [{ id: 'a', title: 'Opening', artist: 'DJ a', deckName: 'Left', qrCodeUrl: 'https://example.com/a' }] },
    ])
    send('GET_DECK_CANDIDATES', { deck_id: 'deck-1' })
    await expectMessages([
      'DECK_CANDIDATES',
      {
        deckId: 'deck-1',
        nextUnplayed: { id: 'b', title: 'Second', artist: 'DJ b' },
        currentlyPlaying: { id: 'a', title: 'Opening', artist: 'DJ a' },
      },
    ])

    send('SAVE_PLAYLIST')
    await expectMessages(['SAVE_RESULT', { success: true, message: null }])
    const saved = JSON.parse(readFileSync(setFile, 'utf8'))
    assert.equal(saved.tracks[0].isPlaying, true)
    assert.deepEqual(
      saved.decks.map((deck) => deck.name),
      ['Left', 'Right'],
    )
    assert.ok(await pollUntil(() => !existsSync(autosaveFile), 10000), 'the autosave outlived the save')

    send('PLAY_TRACK', { track_id: 'c' })
    await expectMessages(['PLAYING_UPDATE'])
    assert.ok(await pollUntil(() => existsSync(autosaveFile), 10000), 'the change after the save was not autosaved')
    const autosaved = JSON.parse(readFileSync(autosaveFile, 'utf8'))
    assert.equal(autosaved.originalPath, setFile)
    assert.deepEqual(
      autosaved.playlist.tracks.map((t) => [t.id, t.isPlaying, t.playHistory.length]),
      [
        ['a', true, 1],
        ['b', false, 0],
        ['c', true, 1],
      ],
    )
  })
})

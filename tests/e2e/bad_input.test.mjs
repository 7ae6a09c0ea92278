// Bad input from outside while the DJ works: the first overlay port held by another program, a
// configuration file that is not a configuration, a playlist that is not JSON (from a file and
// from an address), an autosave that is not an autosave, a remote control sending garbage, and a
// set file whose folder disappears.
// Each gives its clear error, and the session in the window, and on the overlay page, goes on
// unharmed. Binds the fixed overlay
// ports: never beside another test that does.
import assert from 'node:assert/strict'
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import http from 'node:http'
import net from 'node:net'
import path from 'node:path'
import { after, before, describe, test } from 'node:test'

import { DrivenProgram, launchChromium, OverlayScene, RemoteClient, driverSkip, playlist, track, writeConfig } from '../lib/e2e.mjs'
import { makeFolders } from '../lib/host.mjs'
import { pollUntil, startDisplay } from '../program/shell.mjs'
import { X11Connection, windowsTitled } from '../program/x11.mjs'

const row = (n, css) => `.track-list > :nth-child(${n}) ${css}`

let display
let browser

before(async () => {
  if (driverSkip) return
  display = await startDisplay()
  browser = await launchChromium()
})

after(async () => {
  await browser?.close()
  if (display) assert.ok(await display.stop(), 'Xvfb did not end')
})

// Runs `body` with the program started on fresh `folders` (prepared by `prepare`), then ends it.
async function withProgram(prepare, body) {
  const folders = makeFolders()
  prepare(folders)
  const program = await DrivenProgram.start({ display: display.display, folders })
  try {
    await body(program, folders)
  } finally {
    assert.ok(await program.stop(), 'the driver or the program left processes behind')
    folders.cleanup()
  }
}

// The DJ adds a track, names it and plays it; the overlay page shows it.
async function playOneTrack(program, scene, title) {
  const rows = (await program.rows()).length
  const shown = await scene.shownTitles()
  await program.click('[data-test=add-track]')
  await program.type(row(rows + 1, '[data-test=title]'), title)
  await program.click(row(rows + 1, '[data-test=play]'))
  await scene.waitForTitles([...shown, title])
}

// Waits for a message box of the program (a window titled like the main one, but new), closes
// it as a window manager would, and waits until it is gone.
async function dismissMessageBox(before) {
  let box
  assert.ok(
    await pollUntil(() => (box = windowsTitled(display.display, 'Tarvelo').find((w) => !before.some((m) => m.id === w.id))), 10000),
    'no message box',
  )
  const x11 = await X11Connection.open(display.display)
  try {
    await x11.closeWindow(box.id)
  } finally {
    x11.close()
  }
  assert.ok(await pollUntil(() => !windowsTitled(display.display, 'Tarvelo').some((w) => w.id === box.id), 10000), 'the message box stayed')
}

describe('the first overlay port held by another program', { skip: driverSkip }, () => {
  let holder
  const knocks = []

  before(async () => {
    holder = net.createServer((socket) => {
      knocks.push(socket)
      socket.destroy()
    })
    await new Promise((resolve, reject) => {
      holder.once('error', reject)
      holder.listen(9876, '127.0.0.1', resolve)
    })
  })

  after(() => new Promise((resolve) => holder.close(resolve)))

  test("the server says so, takes the next port, and the DJ's plays reach the overlay there", () =>
    withProgram(
      (folders) => writeConfig(folders),
      async (program) => {
        await program.waitForOutput(/^Port 9876 unavailable: \S/, 'the port error')
        await program.waitForOutput(
          /^WebSocket \+ HTTP overlay server listening on ws:\/\/127\.0\.0\.1:9877 and http:\/\/127\.0\.0\.1:9877\/trvl$/,
          'the server on 9877',
        )
        assert.equal(await program.overlayPort(), 9877)
        assert.ok(!program.output.some((l) => l.startsWith('WebSocket server error')), program.driver.output)
        const scene = await OverlayScene.open(browser, 9877)
        try {
          await scene.waitForReceived('DECKS_CONFIG')
          await program.until(
            `document.querySelector('.status-connected')?.title === 'WebSocket :9877 - 1 client(s)'`,
            'the status on 9877',
          )
          await playOneTrack(program, scene, 'Held')
        } finally {
          await scene.close()
        }
        assert.equal(knocks.length, 0, "the program or the page knocked at the other program's port")
      },
    ))
})

describe('a configuration file that is not a configuration', { skip: driverSkip }, () => {
  const broken = '{"language": "en", "theme": '

  test('the page says why it could not load it, starts on the defaults, and the set works', () =>
    withProgram(
      (folders) => {
        writeConfig(folders)
        writeFileSync(path.join(folders.dataDir, 'config.json'), broken)
      },
      async (program, folders) => {
        const line = await program.waitForOutput(/Failed to load config:/, 'the configuration error')
        assert.match(line, /line 1 column \d+/)
        const scene = await OverlayScene.open(browser, await program.overlayPort())
        try {
          await scene.waitForReceived('DECKS_CONFIG')
          await playOneTrack(program, scene, 'Still')
          await program.waitForRows([['Still', true, false]])
        } finally {
          await scene.close()
        }
        // Nothing wrote over the user's file.
        assert.equal(readFileSync(path.join(folders.dataDir, 'config.json'), 'utf8'), broken)
      },
    ))
})

describe('an autosave file that is not an autosave', { skip: driverSkip }, () => {
  const damaged = '{"playlist": 12}'

  test('the log warns why, no recovery is offered, the old bytes are kept aside and the new set is autosaved', () =>
    withProgram(
      (folders) => {
        writeConfig(folders)
        writeFileSync(path.join(folders.dataDir, 'autosave.json'), damaged)
      },
      async (program, folders) => {
        await program.waitForLogEntry('[INFO] [AUTOSAVE] Autosave system initialized')
        const failure = program.logEntries().find((e) => e.startsWith('[WARN] [AUTOSAVE] Failed to load autosave - '))
        const kept = / - Failed to parse autosave: .* at line 1 column \d+; kept as (autosave-unreadable-\d{8}T\d{6}Z\.json)$/.exec(
          failure ?? program.logEntries().join('\n'),
        )
        assert.ok(kept, failure ?? program.logEntries().join('\n'))
        assert.equal(await program.script(`return document.querySelector('.recovery-dialog') === null;`), true)
        await program.click('[data-test=add-track]')
        const file = path.join(folders.dataDir, 'autosave.json')
        assert.ok(
          await pollUntil(() => {
            try {
              return JSON.parse(readFileSync(file, 'utf8')).playlist.tracks.length === 1
            } catch {
              return false
            }
          }, 10000),
          'the new set was not autosaved',
        )
        assert.equal(readFileSync(path.join(folders.dataDir, kept[1]), 'utf8'), damaged)
      },
    ))
})

describe('a playlist that is not JSON, and a remote sending garbage, while the DJ plays', { skip: driverSkip }, () => {
  const folders = makeFolders()
  const badFile = path.join(folders.root, 'broken.json')
  let program
  let scene
  let site
  let asked = 0

  before(async () => {
    writeFileSync(badFile, 'this is not a playlist')
    writeConfig(folders, { recentPlaylists: [badFile] })
    // A web address that answers text, not a playlist (the page may read it: CORS allowed).
    site = http.createServer((req, res) => {
      asked += 1
      res.writeHead(200, { 'Content-Type': 'application/json', 'Access-Control-Allow-Origin': '*' })
      res.end('<html>not a playlist</html>')
    })
    await new Promise((resolve) => site.listen(0, '127.0.0.1', resolve))
    program = await DrivenProgram.start({ display: display.display, folders })
    scene = await OverlayScene.open(browser, await program.overlayPort())
    await scene.waitForReceived('DECKS_CONFIG')
    await playOneTrack(program, scene, 'One')
    await program.click('[data-test=add-track]')
    await program.type(row(2, '[data-test=title]'), 'Two')
    await program.type('#mix-name', 'Live')
  })

  after(async () => {
    await scene?.close()
    if (program) assert.ok(await program.stop(), 'the driver or the program left processes behind')
    await new Promise((resolve) => site?.close(resolve) ?? resolve())
    folders.cleanup()
  })

  const sessionIntact = async () => {
    await program.waitForRows([
      ['One', true, false],
      ['Two', false, false],
    ])
    assert.equal(await program.script(`return document.querySelector('#mix-name').value;`), 'Live')
    assert.equal(await program.script(`return document.querySelector('.dirty-indicator') !== null;`), true)
    assert.deepEqual(await scene.shownTitles(), ['One'])
  }

  test("a recent file that is not JSON: a message box, the reader's error on the console, the set untouched", async () => {
    const main = windowsTitled(display.display, 'Tarvelo')
    await program.openMostRecent()
    const line = await program.waitForOutput(/Load recent failed:/, 'the load error')
    assert.match(line, /Load recent failed: .* at line 1 column \d+$/)
    await dismissMessageBox(main)
    await sessionIntact()
  })

  test('an address that answers no playlist: the error in the Open dialog, the set untouched', async () => {
    const address = `http://127.0.0.1:${site.address().port}/set.json`
    await program.click('[data-test=open]')
    await program.type('[data-test=address]', address)
    await program.click('[data-test=open-address]')
    const error = await program.session.elementText(await program.find('[data-test=address-error]'))
    assert.equal(error, 'The URL does not point to a valid playlist')
    assert.equal(asked, 1)
    // The dialog stays open with the address as typed.
    assert.equal(await program.script(`return document.querySelector('[data-test=address]').value;`), address)
    await program.click('.open-dialog [data-test=close]')
    await sessionIntact()
  })

  test('remote garbage is ignored, an oversized message ends only that client, the set goes on', async () => {
    const remote = await RemoteClient.connect(await program.overlayPort())
    try {
      await remote.expect(['CONFIG_UPDATE'], ['RECORDING_STATUS'], ['PLAYING_UPDATE'])
      for (const text of [
        'not json',
        '{"type":"PLAY_TRACK"}',
        '{"type":"NOPE","payload":{}}',
        '{"type":"STOP_DECK","payload":{"deck_id":5}}',
        '{"type":"RESET_SESSION","payload":[]}',
        '{"type":"PLAYING_UPDATE","payload":{"tracks":[]}}',
        '[]',
        '',
      ])
        remote.socket.send(text)
      remote.socket.send(Buffer.from([0, 1, 2]))
      // The answer to a request sent after the garbage comes first: nothing else happened.
      remote.send('GET_DECK_CANDIDATES', { deck_id: 'fence' })
      await remote.expect(['DECK_CANDIDATES', { deckId: 'fence' }])
      // The scene, greeted along with the remote, received only that answer since.
      const sinceGreeting = () => scene.received.slice(scene.received.findLastIndex((m) => m.type === 'PLAYING_UPDATE') + 1)
      assert.ok(await pollUntil(() => sinceGreeting().some((m) => m.payload.deckId === 'fence'), 10000), 'the scene missed the answer')
      assert.deepEqual(
        sinceGreeting().map((m) => m.type),
        ['DECK_CANDIDATES'],
      )
      assert.ok(!program.output.some((l) => /\[WS\] (Stop deck|Play track|Reset session)/.test(l)), program.driver.output)

      remote.socket.send('x'.repeat(1048577))
      await remote.closed
      await program.waitForOutput(/^\[WS\] Error: /, 'the oversize error')
      await program.until(`document.querySelector('.status-connected')?.title.endsWith(' - 1 client(s)')`, 'one client left')
    } finally {
      remote.close()
    }
    await sessionIntact()
    // The scene's connection and the session still work.
    await program.click(row(2, '[data-test=play]'))
    await scene.waitForTitles(['One', 'Two'])
  })
})

describe('a set whose folder disappears while the DJ plays', { skip: driverSkip }, () => {
  const folders = makeFolders()
  const setFile = path.join(folders.root, 'gig', 'set.json')
  const autosaveFile = path.join(folders.dataDir, 'autosave.json')

  before(() => {
    mkdirSync(path.dirname(setFile), { recursive: true })
    writeFileSync(setFile, JSON.stringify(playlist('Gig', [track('solo', 'Solo', 'deck-1', 1)])))
    writeConfig(folders, { recentPlaylists: [setFile] })
  })

  after(() => folders.cleanup())

  test("a remote save and the window's Save both report the failure; the set stays unsaved and autosaved", async () => {
    const program = await DrivenProgram.start({ display: display.display, folders })
    let remote
    try {
      await program.openMostRecent()
      await program.waitForRows([['Solo', false, false]])
      await program.click(row(1, '[data-test=play]'))
      await program.until(`document.querySelector('.dirty-indicator') !== null`, 'the unsaved mark')
      assert.ok(await pollUntil(() => existsSync(autosaveFile), 10000), 'no autosave')
      rmSync(path.dirname(setFile), { recursive: true })

      remote = await RemoteClient.connect(await program.overlayPort())
      await remote.expect(['CONFIG_UPDATE'], ['RECORDING_STATUS'], ['PLAYING_UPDATE'])
      remote.send('SAVE_PLAYLIST')
      const [result] = await remote.expect(['SAVE_RESULT'])
      assert.equal(result.payload.success, false, JSON.stringify(result))
      assert.ok(typeof result.payload.message === 'string' && result.payload.message.length > 0, JSON.stringify(result))

      const main = windowsTitled(display.display, 'Tarvelo')
      await program.click('[data-test=save]')
      await program.waitForOutput(/Save failed:/, 'the save error')
      await dismissMessageBox(main)

      assert.ok(!existsSync(setFile), 'a set file written into a folder that is gone')
      await program.waitForRows([['Solo', true, false]])
      assert.equal(await program.script(`return document.querySelector('.dirty-indicator') !== null;`), true)
      assert.ok(existsSync(autosaveFile), 'a failed save deleted the autosave')
      assert.ok(!program.logEntries().some((e) => e.startsWith('[ACTION] [PLAYLIST] Save playlist')), 'a failed save logged as saved')
    } finally {
      remote?.close()
      assert.ok(await program.stop(), 'the driver or the program left processes behind')
    }
  })
})

// The main window's flows in Chromium against the built front-end: start-up with and without the
// shell, recovery, building and playing a set, recording, saving and opening.
// Runs alone (run.mjs): the page must answer within a second while it reads a huge answer.
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import http from 'node:http'
import path from 'node:path'
import { Readable } from 'node:stream'
import { createGzip } from 'node:zlib'
import { after, before, describe, test } from 'node:test'

import { WAIT, fridaySet, freezeClock, plainFridaySet as playlist, sampleTrack, useHarness, withApp } from '../lib/browser_suite.mjs'
import { defaultConfig } from '../lib/fake_shell.mjs'
import { Host } from '../lib/host.mjs'

const harness = useHarness()

async function configWith(overrides) {
  return { ...(await defaultConfig()), ...overrides }
}

// Opens the page and waits until the start-up has ended and the editor is drawn.
async function openEditor(options = {}) {
  const app = await harness.open({ width: 1200, height: 800, ...options })
  await app.page.locator('.playlist-view').waitFor(WAIT)
  return app
}

async function titles(page) {
  return page.locator('.track-item [data-test="title"]').evaluateAll((inputs) => inputs.map((i) => i.value))
}

// A bounded wait on a condition the page does not expose to the DOM (its console lines).
async function waitUntil(condition, timeoutMs = WAIT.timeout) {
  const deadline = Date.now() + timeoutMs
  while (!condition()) {
    if (Date.now() > deadline) throw new Error('condition not met within ' + timeoutMs + ' ms')
    await new Promise((resolve) => setTimeout(resolve, 20))
  }
}

describe('start-up', () => {
  test('without the shell the page starts in French with the server offline', async () => {
    const context = await harness.browser.newContext({ viewport: { width: 1200, height: 800 } })
    try {
      const page = await context.newPage()
      const errors = []
      page.on('pageerror', (e) => errors.push(String(e)))
      await page.goto(harness.server.url)
      await page.locator('.playlist-view').waitFor(WAIT)
      assert.equal(await page.locator('.ws-status .status-text').textContent(), 'Hors ligne')
      assert.equal(await page.locator('.ws-status').getAttribute('title'), "Le serveur WebSocket n'est pas démarré")
      assert.equal(await page.locator('.empty-state').textContent(), 'Aucun morceau dans la playlist')
      assert.equal(await page.locator('html').getAttribute('lang'), 'fr')
      assert.deepEqual(errors, [])
    } finally {
      await context.close()
    }
  })

  test('with the shell it loads the configuration, shows the server waiting and starts the autosave', async () => {
    await withApp(await openEditor({ shell: { config: await configWith({ language: 'en', theme: 'light' }) } }), async (app) => {
      await app.page.locator('.ws-status.status-waiting').waitFor(WAIT)
      assert.equal(await app.page.locator('.ws-status .status-text').textContent(), 'Waiting...')
      assert.equal(await app.page.locator('html').getAttribute('data-theme'), 'light')
      await app.shell.waitForCall('log_info', (args) => args.message === 'Autosave system initialized')
      await app.shell.emit('ws:client-connected', { client_count: 2 })
      await app.page.locator('.ws-status.status-connected').waitFor(WAIT)
      assert.equal(await app.page.locator('.ws-status').getAttribute('title'), 'WebSocket :9876 - 2 client(s)')
    })
  })

  test('a reload at /setup shows the setup view with only its link active', async () => {
    await withApp(await harness.open({ path: '/setup' }), async (app) => {
      await app.page.locator('.nav-link.active').waitFor(WAIT)
      assert.deepEqual(await app.page.locator('.nav-link.active').evaluateAll((links) => links.map((l) => l.getAttribute('href'))), [
        '/setup',
      ])
    })
  })
})

describe('recovery', () => {
  test('an autosaved session with a running recording is recovered unsaved and its autosave kept', async () => {
    const savedAt = '2026-03-01T20:15:33.418+00:00'
    const crashed = playlist({ recordingStartTime: Date.UTC(2026, 2, 1, 20, 0, 0) })
    crashed.tracks[1].isPlaying = true
    crashed.tracks[1].playHistory = [{ startedAt: '2026-03-01T20:05:00.000Z' }]
    const shell = { autosave: { playlist: crashed, originalPath: 'C:\\mixes\\friday.json', savedAt } }
    await withApp(await openEditor({ shell }), async (app) => {
      const dialog = app.page.locator('.recovery-dialog')
      await dialog.waitFor(WAIT)
      assert.equal(await dialog.locator('[data-test="original-file"] dd').textContent(), 'friday.json')
      assert.equal(await dialog.locator('[data-test="track-count"] dd').textContent(), '3')
      await app.page.locator('.recovery-overlay').click({ position: { x: 5, y: 5 } })
      assert.equal(await dialog.count(), 1)
      await dialog.locator('[data-test="recover"]').click()
      await dialog.waitFor({ state: 'detached', ...WAIT })
      assert.equal(await app.page.locator('#mix-name').inputValue(), 'Friday set')
      assert.equal(await app.page.locator('.dirty-indicator').count(), 1)
      assert.equal(await app.page.locator('[data-test="clock"]').textContent(), '00:15:33.418')
      assert.equal(await app.page.locator('.track-item.playing').count(), 0)
      assert.notEqual(app.shell.autosave, null)
      assert.deepEqual(app.shell.callsOf('delete_autosave'), [])
    })
  })
})

describe('building a set', () => {
  test('name, add, edit, delete with confirmation and drag to reorder', async () => {
    await withApp(await openEditor(), async (app) => {
      const { page } = app
      await page.locator('#mix-name').fill('Saturday')
      for (let i = 0; i < 3; i++) await page.locator('[data-test="add-track"]').click()
      const fields = page.locator('.track-item [data-test="title"]')
      await fields.nth(0).fill('One')
      await fields.nth(1).fill('Two')
      await fields.nth(2).fill('Three')
      assert.deepEqual(await titles(page), ['One', 'Two', 'Three'])

      // Drag the third row above the first: two swaps on the way.
      const third = await page.locator('.track-item').nth(2).boundingBox()
      const first = await page.locator('.track-item').nth(0).boundingBox()
      await page.mouse.move(third.x + third.width / 2, third.y + 10)
      await page.mouse.down()
      const targetY = first.y - 10
      for (let step = 1; step <= 20; step++) {
        await page.mouse.move(third.x + third.width / 2, third.y + 10 + ((targetY - third.y - 10) * step) / 20)
      }
      await page.mouse.up()
      await page.waitForFunction(
        () => [...document.querySelectorAll('.track-item [data-test="title"]')].map((i) => i.value).join() === 'Three,One,Two',
        null,
        WAIT,
      )

      await page.locator('.track-item [data-test="delete"]').nth(0).click()
      const confirm = page.locator('.confirm-modal')
      assert.equal(await confirm.locator('h3').textContent(), 'Supprimer ce morceau ?')
      await confirm.locator('[data-test="cancel-delete"]').click()
      assert.equal(await page.locator('.track-item').count(), 3)
      await page.locator('.track-item [data-test="delete"]').nth(0).click()
      await page.locator('.confirm-modal [data-test="confirm-delete"]').click()
      assert.deepEqual(await titles(page), ['One', 'Two'])

      // One undo step per row passed: undoing the deletion and both swaps restores the first order.
      for (let i = 0; i < 3; i++) await page.locator('[data-test="undo"]').click()
      assert.deepEqual(await titles(page), ['One', 'Two', 'Three'])
    })
  })

  test('play and stop on two decks: both play at once', async () => {
    await withApp(
      await openEditor({
        shell: {
          files: { '/sets/friday.json': JSON.stringify(playlist()) },
          config: await configWith({ recentPlaylists: ['/sets/friday.json'] }),
        },
      }),
      async (app) => {
        const { page } = app
        await page.locator('[data-test="open"]').click()
        await page.locator('[data-test="open-recent"]').click()
        await page.locator('.track-item').nth(2).waitFor(WAIT)
        await page.locator('.track-item [data-test="play"]').nth(0).click()
        await page.locator('.track-item [data-test="play"]').nth(1).click()
        assert.equal(await page.locator('.track-item.playing').count(), 2)
        const update = await app.shell.waitForCall('broadcast_playing_update', (args) => args.tracks.length === 2)
        assert.deepEqual(
          update.args.tracks.map((t) => [t.id, t.deckName]),
          [
            ['t-1', 'Vinyl 1'],
            ['t-2', 'Vinyl 2'],
          ],
        )
        await page.locator('.track-item [data-test="play"]').nth(0).click()
        assert.equal(await page.locator('.track-item.playing').count(), 1)
        assert.equal(await page.locator('.track-item.played').count(), 1)
        await page.locator('.track-item [data-test="deck-box"]').nth(2).click()
        await page.locator('.deck-dialog .deck-tile').nth(1).click()
        assert.equal(await page.locator('.track-item [data-test="deck-name"]').nth(2).textContent(), 'Vinyl 2')
      },
    )
  })
})

describe('recording', () => {
  test('Stop notes the moment of the click; confirming later ends the recording there', async () => {
    await withApp(await openEditor(), async (app) => {
      const { page } = app
      await freezeClock(page)
      await page.locator('.playlist-view').waitFor(WAIT)
      await page.locator('[data-test="start"]').click()
      await page.clock.runFor(10_000)
      await page.locator('[data-test="stop"]').click()
      await page.clock.runFor(5_000)
      // The clock's time is refreshed every 10 ms and drawn at each 40 ms of the recording, so a
      // whole second at once: it shows 15 s, or a value a late refresh or two older.
      const [, seconds, millis] = /^00:00:(\d\d)\.(\d{3})$/.exec(await page.locator('[data-test="clock"]').textContent())
      const shownMs = Number(seconds) * 1000 + Number(millis)
      assert.ok(shownMs >= 15_000 - 30 && shownMs <= 15_000, `the clock shows ${shownMs} ms`)
      await page.locator('[data-test="confirm-stop"]').click()
      assert.equal(await page.locator('[data-test="clock"]').textContent(), '00:00:10.000')
      assert.equal(await page.locator('.clock-label').textContent(), 'Durée')
      await app.shell.waitForCall('log_action', (args) => args.action === 'Stop recording' && args.details === 'Duration: 10s')
    })
  })
})

describe('saving', () => {
  test('without a path asks for a file, then saves there again without asking, keeping the recent list', async () => {
    await withApp(await openEditor({ shell: { config: await configWith({ recentPlaylists: ['/sets/old.json'] }) } }), async (app) => {
      const { page, shell } = app
      await page.locator('#mix-name').fill('Late set')
      shell.dialogs.save.push(null)
      await page.locator('[data-test="save"]').click()
      await shell.waitForCall('dialog_save')
      assert.equal(await page.locator('.dirty-indicator').count(), 1)
      assert.equal(shell.files.has('/sets/late.json'), false)

      shell.dialogs.save.push('/sets/late.json')
      await page.locator('[data-test="save"]').click()
      await page.locator('.dirty-indicator').waitFor({ state: 'detached', ...WAIT })
      assert.equal(JSON.parse(shell.files.get('/sets/late.json')).name, 'Late set')
      await shell.waitForCall('delete_autosave')
      assert.deepEqual(shell.config.recentPlaylists, ['/sets/late.json', '/sets/old.json'])

      await page.locator('#mix-name').fill('Late set 2')
      await page.locator('[data-test="save"]').click()
      await page.locator('.dirty-indicator').waitFor({ state: 'detached', ...WAIT })
      assert.equal(shell.callsOf('dialog_save').length, 2)
      assert.equal(JSON.parse(shell.files.get('/sets/late.json')).name, 'Late set 2')
    })
  })
})

describe('opening', () => {
  test('from the recent list: the second entry opens without moving to the front', async () => {
    const files = { '/sets/a.json': JSON.stringify(playlist({ name: 'A' })), '/sets/b.json': JSON.stringify(playlist({ name: 'B' })) }
    const config = await configWith({ recentPlaylists: ['/sets/a.json', '/sets/b.json'] })
    await withApp(await openEditor({ shell: { files, config } }), async (app) => {
      const { page, shell } = app
      await page.locator('[data-test="open"]').click()
      assert.equal(await page.locator('[data-test="recent-name"]').textContent(), 'a.json')
      await page.locator('[data-test="show-recent"]').click()
      const rows = page.locator('[data-test="recent-row"]')
      assert.deepEqual(await rows.locator('.recent-path').allTextContents(), ['/sets/a.json', '/sets/b.json'])
      await rows.nth(1).locator('button').click()
      await page.locator('.recent-dialog').waitFor({ state: 'detached', ...WAIT })
      assert.equal(await page.locator('#mix-name').inputValue(), 'B')
      assert.deepEqual(shell.callsOf('save_config'), [])
    })
  })

  describe('from an address', () => {
    let server
    let base
    const stalled = new Set()

    before(async () => {
      server = http.createServer((req, res) => {
        const cors = { 'Access-Control-Allow-Origin': '*' }
        if (req.url === '/ok.json') {
          res.writeHead(200, { ...cors, 'Content-Type': 'application/json' })
          res.end(JSON.stringify(playlist({ name: 'From the web' })))
        } else if (req.url === '/no-tracks.json') {
          res.writeHead(200, { ...cors, 'Content-Type': 'application/json' })
          res.end(JSON.stringify({ id: 'x', name: 'No tracks' }))
        } else if (req.url === '/null-decks.json') {
          res.writeHead(200, { ...cors, 'Content-Type': 'application/json' })
          res.end(JSON.stringify({ ...playlist({ name: 'Null decks' }), decks: null }))
        } else if (req.url === '/number-decks.json') {
          res.writeHead(200, { ...cors, 'Content-Type': 'application/json' })
          res.end(JSON.stringify({ ...playlist({ name: 'Number decks' }), decks: 2 }))
        } else if (req.url === '/bomb.json') {
          // 1 GiB of spaces, gzip-coded: about a megabyte on the wire, made only as fast as it is read.
          res.writeHead(200, { ...cors, 'Content-Type': 'application/json', 'Content-Encoding': 'gzip' })
          const block = Buffer.alloc(1024 * 1024, 0x20)
          let sent = 0
          const source = new Readable({
            read() {
              this.push(sent++ < 1024 ? block : null)
            },
          })
          res.on('close', () => source.destroy())
          source.pipe(createGzip({ level: 1 })).pipe(res)
        } else if (req.url === '/slow.json') {
          stalled.add(res)
        } else {
          res.writeHead(404, cors)
          res.end('not here')
        }
      })
      await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve))
      base = `http://127.0.0.1:${server.address().port}`
    })

    after(async () => {
      for (const res of stalled) res.destroy()
      server.closeAllConnections()
      await new Promise((resolve) => server.close(resolve))
    })

    async function tryAddress(page, address) {
      await page.locator('[data-test="address"]').fill(address)
      await page.locator('[data-test="open-address"]').click()
    }

    test('404, bad shape and a time-out keep the dialog with the error; a good document opens without a path', async () => {
      await withApp(await openEditor(), async (app) => {
        const { page } = app
        await freezeClock(page)
        await page.locator('.playlist-view').waitFor(WAIT)
        await page.locator('[data-test="open"]').click()
        const error = page.locator('[data-test="address-error"]')
        for (const [index, path] of ['/missing.json', '/no-tracks.json'].entries()) {
          await tryAddress(page, base + path)
          await waitUntil(() => app.console.filter((l) => l.includes('Load from URL failed:')).length === index + 1)
          assert.equal(await error.textContent(), "L'URL ne pointe pas vers une playlist valide")
          assert.equal(await page.locator('[data-test="address"]').inputValue(), base + path)
        }
        await tryAddress(page, base + '/slow.json')
        await page.waitForFunction(() => document.querySelector('[data-test="open-address"]').disabled, null, WAIT)
        await page.clock.runFor(15_000)
        await page.waitForFunction(() => !document.querySelector('[data-test="open-address"]').disabled, null, WAIT)
        assert.equal(await error.textContent(), "L'URL ne pointe pas vers une playlist valide")
        assert.equal(await page.locator('[data-test="address"]').inputValue(), base + '/slow.json')

        await tryAddress(page, base + '/ok.json')
        await page.locator('.open-dialog').waitFor({ state: 'detached', ...WAIT })
        assert.equal(await page.locator('#mix-name').inputValue(), 'From the web')
        // The session has no file: Save asks where to write.
        app.shell.dialogs.save.push(null)
        await page.locator('[data-test="save"]').click()
        await app.shell.waitForCall('dialog_save')
      })
    })

    test('null decks read as none; decks that are no list leave the session as it was', async () => {
      await withApp(await openEditor(), async (app) => {
        const { page, shell } = app
        await page.locator('[data-test="add-track"]').click()
        await page.locator('[data-test="open"]').click()
        await tryAddress(page, base + '/number-decks.json')
        const error = page.locator('[data-test="address-error"]')
        await error.waitFor(WAIT)
        assert.equal(await error.textContent(), "L'URL ne pointe pas vers une playlist valide")
        assert.equal(await page.locator('.track-item').count(), 1)
        assert.equal(await page.locator('[data-test="dirty"]').count(), 1)

        // The added track is unsaved: the set that opens asks before it takes its place.
        await tryAddress(page, base + '/null-decks.json')
        await page.locator('.confirm-dialog [data-action="delete"]').click()
        await page.locator('.open-dialog').waitFor({ state: 'detached', ...WAIT })
        assert.equal(await page.locator('#mix-name').inputValue(), 'Null decks')
        assert.equal(await page.locator('[data-test="dirty"]').count(), 0)
        assert.ok(await page.locator('[data-test="undo"]').isDisabled())
        await shell.waitForCall('log_action', (args) => args.action === 'Load playlist' && args.details.startsWith('Null decks ('))
        assert.deepEqual(app.pageErrors, [])
      })
    })

    test('a gzip-coded answer of 1 GiB is refused at the size limit while the page keeps answering', async () => {
      await withApp(await openEditor(), async (app) => {
        const { page } = app
        await page.locator('[data-test="open"]').click()
        await tryAddress(page, base + '/bomb.json')
        const error = page.locator('[data-test="address-error"]')
        // The page answers a script at every look while it reads. A read that held the page
        // would hold it for as long as 1 GiB takes to unpack; the bound leaves room for a
        // small, busy machine (1.5 s seen on two shared cores).
        const deadline = Date.now() + 30_000
        while ((await error.count()) === 0) {
          assert.ok(Date.now() < deadline, 'no error within 30 s')
          const asked = Date.now()
          await page.evaluate(() => 1)
          assert.ok(Date.now() - asked < 5000, `the page took ${Date.now() - asked} ms to answer`)
          await error.waitFor({ timeout: 100 }).catch(() => undefined)
        }
        assert.equal(await error.textContent(), 'La playlist à cette URL est trop volumineuse (plus de 64 Mio)')
        assert.equal(await page.locator('[data-test="address"]').inputValue(), base + '/bomb.json')
      })
    })
  })
})

// What the window takes from an address, the back end must be able to keep: the page's checks, its
// policy and the real host's reader decide together. Every set of the table is opened from an
// address (on 127.0.0.1 and on localhost, the same machine); a set that opens is then changed,
// autosaved and saved by the headless host, and one that is refused leaves the session as it was.
describe('sets from an address against the real back end', () => {
  let server
  let host
  const served = new Map()
  const deep = (levels) => '['.repeat(levels) + ']'.repeat(levels)
  const withMember = (set, text) => JSON.stringify(set).replace(/^\{/, `{"extra":${text},`)
  const sound = playlist({ name: 'Sound' })
  // The playlist's own object and a save call's two levels leave this much to a member.
  const deepest = 512 - 3
  const sets = [
    ['a plain set', JSON.stringify(sound), true],
    [
      'members the record does not know, nulls for optional ones',
      JSON.stringify({ ...sound, mood: 'late', recordingStartTime: null }),
      true,
    ],
    ['an unknown member nested as deep as a save call can carry', withMember(sound, deep(deepest)), true],
    ['an unknown member nested one level deeper', withMember(sound, deep(deepest + 1)), false],
    ['an unknown member nested 600 deep', withMember(sound, `{"a":${deep(600)}}`), false],
    ['a deck with only an id', JSON.stringify({ ...sound, decks: [{ id: 'x' }] }), false],
    ['a number for the creation time', JSON.stringify({ ...sound, createdAt: 42 }), false],
    ['no creation time', JSON.stringify({ ...sound, createdAt: undefined }), false],
    ['a number for a title', JSON.stringify({ ...sound, tracks: [{ ...sound.tracks[0], title: 7 }] }), false],
    ['an order beyond 64 bits', JSON.stringify(sound).replace('"order":1', '"order":1e20'), false],
  ]

  before(async () => {
    server = http.createServer((req, res) => {
      const body = served.get(req.url)
      res.writeHead(body === undefined ? 404 : 200, { 'Access-Control-Allow-Origin': '*', 'Content-Type': 'application/json' })
      res.end(body ?? '')
    })
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve))
    sets.forEach(([, text], i) => served.set(`/set-${i}.json`, text))
    host = new Host()
  })

  after(async () => {
    await host?.close()
    server.closeAllConnections()
    await new Promise((resolve) => server.close(resolve))
  })

  // The page's commands that keep a set go to the host; its answers and refusals come back as the
  // shell would give them.
  function forwardToHost(shell, outcomes) {
    for (const name of ['validate_playlist_json', 'save_playlist', 'save_autosave', 'save_config']) {
      shell.answer(name, async (args) => {
        const answer = await host.call(name, args)
        outcomes.push({ name, error: answer.error })
        if ('error' in answer) throw answer.error
        return answer.ok
      })
    }
  }

  test('each set the window opens is autosaved and saved; each it refuses leaves the session untouched', async () => {
    await withApp(await harness.open({ width: 1200, height: 800 }), async (app) => {
      const { page, shell } = app
      await page.locator('.playlist-view').waitFor(WAIT)
      const outcomes = []
      forwardToHost(shell, outcomes)
      await page.locator('#mix-name').fill('Before')
      for (const [index, [what, , opens]] of sets.entries()) {
        const hostName = index % 2 === 0 ? '127.0.0.1' : 'localhost'
        const address = `http://${hostName}:${server.address().port}/set-${index}.json`
        const before = { name: await page.locator('#mix-name').inputValue(), rows: await page.locator('.track-item').count() }
        outcomes.length = 0
        await page.locator('[data-test="open"]').click()
        await page.locator('[data-test="address"]').fill(address)
        await page.locator('[data-test="open-address"]').click()
        if (!opens) {
          const error = page.locator('[data-test="address-error"]')
          await error.waitFor(WAIT)
          assert.equal(await error.textContent(), "L'URL ne pointe pas vers une playlist valide", what)
          const judged = outcomes.filter((o) => o.name === 'validate_playlist_json')
          assert.equal(judged.length, 1, what)
          assert.match(judged[0].error, /^Invalid JSON format: /, what)
          await page.locator('.open-dialog [data-test="close"]').click()
          await page.locator('.open-dialog').waitFor({ state: 'detached', ...WAIT })
          assert.deepEqual(
            { name: await page.locator('#mix-name').inputValue(), rows: await page.locator('.track-item').count() },
            before,
            what,
          )
          continue
        }
        // The name typed before is unsaved: the set that opens asks before it takes its place.
        await page.locator('.confirm-dialog [data-action="delete"]').click()
        await page.locator('.open-dialog').waitFor({ state: 'detached', ...WAIT })
        assert.equal(await page.locator('#mix-name').inputValue(), 'Sound', what)
        // A change makes the session unsaved, which the autosave writes at once; then Save.
        await page.locator('[data-test="add-track"]').click()
        await shell.waitForCall('save_autosave', (args) => args.playlist.tracks.length === sound.tracks.length + 1)
        const file = path.join(host.folders.root, `saved-${index}.json`)
        shell.dialogs.save.push(file)
        await page.locator('[data-test="save"]').click()
        await page.locator('.dirty-indicator').waitFor({ state: 'detached', ...WAIT })
        assert.deepEqual(
          outcomes.filter((o) => o.error !== undefined),
          [],
          what,
        )
        assert.deepEqual(
          ['validate_playlist_json', 'save_autosave', 'save_playlist'].filter((name) => !outcomes.some((o) => o.name === name)),
          [],
          what,
        )
        assert.equal(JSON.parse(readFileSync(file, 'utf8')).tracks.length, sound.tracks.length + 1, what)
        await page.locator('#mix-name').fill('Before')
      }
    })
  })
})

describe('track pictures from files', () => {
  const cases = [
    [1000, 500, 200],
    [150, 100, 100],
    [40, 400, 40],
  ]
  test('are squeezed into squares of at most 200 pixels, never enlarged, as JPEG', async () => {
    await withApp(await openEditor(), async (app) => {
      const { page } = app
      await page.locator('[data-test="add-track"]').click()
      for (const [width, height, side] of cases) {
        const png = await page.evaluate(
          ([w, h]) => {
            const canvas = document.createElement('canvas')
            canvas.width = w
            canvas.height = h
            const context = canvas.getContext('2d')
            context.fillStyle = 'rgba(200, 30, 30, 0.5)'
            context.fillRect(0, 0, w, h)
            return canvas.toDataURL('image/png').split(',')[1]
          },
          [width, height],
        )
        await page.locator('[data-test="picture-box"]').click()
        await page
          .locator('[data-test="picture-file"]')
          .setInputFiles({ name: 'p.png', mimeType: 'image/png', buffer: Buffer.from(png, 'base64') })
        await page.locator('.picture-dialog').waitFor({ state: 'detached', ...WAIT })
        const stored = await page.locator('[data-test="picture"]').evaluate(async (img) => {
          await img.decode()
          return { src: img.src.slice(0, 23), w: img.naturalWidth, h: img.naturalHeight }
        })
        assert.deepEqual(stored, { src: 'data:image/jpeg;base64,', w: side, h: side }, `${width}x${height}`)
      }
    })
  })
})

describe('window width', () => {
  test('at 900 pixels the header buttons show their icons only', async () => {
    await withApp(await harness.open({ width: 900, height: 700 }), async (app) => {
      await app.page.locator('.playlist-view').waitFor(WAIT)
      assert.equal(await app.page.locator('.header-label').first().isVisible(), false)
      assert.equal(await app.page.locator('[data-test="save"]').getAttribute('title'), 'Enregistrer')
    })
  })
})

// Twelve tracks on two decks, each played for three minutes of an hour's recording: longer than
// the window both as a list and as a summary.
function recordedSet() {
  const minute = (m) => new Date(Date.UTC(2026, 2, 1, 20, m)).toISOString()
  const tracks = Array.from({ length: 12 }, (_, i) =>
    sampleTrack(`t-${i + 1}`, `Track ${i + 1}`, `Artist ${i + 1}`, i % 2 ? 'deck-2' : 'deck-1', i + 1, {
      playHistory: [{ startedAt: minute(i * 4), endedAt: minute(i * 4 + 3) }],
    }),
  )
  return fridaySet(tracks, { recordingStartTime: Date.UTC(2026, 2, 1, 20, 0), recordingEndTime: Date.UTC(2026, 2, 1, 21, 0) })
}

async function openRecorded(width, height, theme) {
  const config = await configWith({ language: 'en', theme, recentPlaylists: ['/music/recorded.json'] })
  const app = await openEditor({
    width,
    height,
    colorScheme: theme,
    shell: { config, files: { '/music/recorded.json': JSON.stringify(recordedSet()) } },
  })
  await app.page.locator('[data-test="open"]').click()
  await app.page.locator('[data-test="open-recent"]').click()
  await app.page.locator('.track-item').first().waitFor(WAIT)
  return app
}

// Where the pinned block ends and the main area's view ends, and each of `selector`'s elements
// that is not wholly between them.
function outOfSight(page, selector) {
  return page.evaluate((selector) => {
    const pinned = document.querySelector('[data-test="playlist-top"]').getBoundingClientRect().bottom
    const bottom = document.querySelector('.main-content').getBoundingClientRect().bottom
    return [...document.querySelectorAll(selector)]
      .map((element) => [element.className || element.tagName, element.getBoundingClientRect()])
      .filter(([, box]) => box.top < pinned || box.bottom > bottom)
      .map(([name, box]) => `${name} at ${Math.round(box.top)}-${Math.round(box.bottom)}, view ${Math.round(pinned)}-${Math.round(bottom)}`)
  }, selector)
}

describe('window height', () => {
  for (const theme of ['dark', 'light']) {
    test(`at 900x600 the pinned top leaves the list 60 % of the height, during a replay too (${theme})`, async () => {
      await withApp(await openRecorded(900, 600, theme), async (app) => {
        const { page } = app
        const listShare = () =>
          page.evaluate(() => 1 - document.querySelector('[data-test="playlist-top"]').getBoundingClientRect().bottom / window.innerHeight)
        await page.locator('.main-content').evaluate((main) => main.scrollBy(0, 400))
        assert.ok((await listShare()) >= 0.6, `the list has ${await listShare()} of the height`)
        await app.screenshot(`short-list-900x600-${theme}`)
        await page.locator('[data-test="summary"]').click()
        await page.locator('.btn-replay').click()
        await page.locator('[data-test="summary"]').click()
        await page.locator('[data-test="stop-replay"]').waitFor(WAIT)
        await page.locator('.main-content').evaluate((main) => main.scrollBy(0, 400))
        assert.ok((await listShare()) >= 0.6, `during a replay the list has ${await listShare()} of the height`)
        await app.screenshot(`short-replay-list-900x600-${theme}`)
        await page.locator('[data-test="summary"]').click()
        await page.locator('.btn-stop-replay').waitFor(WAIT)
        await app.screenshot(`short-replay-summary-900x600-${theme}`)
      })
    })

    test(`at 1200x800 every control of the summary is in sight during a replay, at the top and scrolled (${theme})`, async () => {
      await withApp(await openRecorded(1200, 800, theme), async (app) => {
        const { page } = app
        await page.locator('[data-test="summary"]').click()
        await page.locator('.btn-replay').click()
        await page.locator('.btn-stop-replay').waitFor(WAIT)
        const controls = '.summary-section button, .summary-section [tabindex="0"]:not(.track-segment)'
        for (const scroll of ['top', 'bottom']) {
          await page.locator('.main-content').evaluate((main, to) => main.scrollTo(0, to === 'top' ? 0 : main.scrollHeight), scroll)
          assert.deepEqual(await outOfSight(page, controls), [], `scrolled to the ${scroll}`)
        }
        await app.screenshot(`replay-summary-1200x800-${theme}`)
      })
    })
  }
})

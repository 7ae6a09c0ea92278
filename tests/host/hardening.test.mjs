// What a hostile or unlucky outside can do to the headless host: oversized nesting, NUL in
// names, files out of reach, descriptors run out, saves killed halfway, connections that stop
// in the middle of a head. Each case goes through the host's line protocol and real sockets.
// Runs alone (run.mjs): one case bounds the host's CPU time, and others wait on wall-time deadlines.
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import {
  chmodSync,
  chownSync,
  lstatSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  rmSync,
  statSync,
  symlinkSync,
  utimesSync,
  writeFileSync,
} from 'node:fs'
import net from 'node:net'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { after, before, describe, test } from 'node:test'
import WebSocket from 'ws'
import { Host, makeFolders } from '../lib/host.mjs'
import { rleBmp, tinyPng } from '../lib/pictures.mjs'

const playlist = (name, tracks = 1, title = 'Intro') => ({
  id: 'p-1',
  name,
  createdAt: '2026-03-01T20:00:00.000Z',
  updatedAt: '2026-03-01T21:00:00.000Z',
  tracks: Array.from({ length: tracks }, (_, i) => ({
    id: `t-${i}`,
    title,
    artist: 'Someone',
    deckId: 'deck-1',
    order: i + 1,
    isPlaying: false,
    playHistory: [],
  })),
})

// A playlist whose saved text is about `bytes` long.
const bigPlaylist = (name, bytes) => playlist(name, Math.ceil(bytes / 300), 'x'.repeat(150))

// A 4x2 grey picture.
const tinyPicture = () => `data:image/png;base64,${tinyPng().toString('base64')}`

const deadline = (ms) => Date.now() + ms

// Sends one line the host refuses as a whole request, and waits for the answer that carries
// `id`: the id the line begins with, or null when it has none that can be read.
function refusedLine(host, line, id, timeoutMs = 10000) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no answer with the id ${id} to a refused line`)), timeoutMs)
    host.answerWaiters.set(id, (msg) => {
      clearTimeout(timer)
      resolve(msg)
    })
    host.proc.stdin.write(`${line}\n`)
  })
}

// Opens `count` plain TCP connections to the overlay port, each sending `head` (maybe nothing).
async function openConnections(port, count, head = '') {
  const sockets = []
  for (let i = 0; i < count; i++) {
    sockets.push(
      await new Promise((resolve, reject) => {
        const socket = net.connect(port, '127.0.0.1', () => resolve(socket))
        socket.on('error', reject)
      }),
    )
    if (head) sockets.at(-1).write(head)
  }
  for (const socket of sockets) socket.on('error', () => {})
  return sockets
}

// Resolves once the server has answered a WebSocket handshake on `socket` (after `request`).
function handshakeAnswer(socket, request, timeoutMs) {
  return new Promise((resolve, reject) => {
    let seen = ''
    const timer = setTimeout(() => reject(new Error(`no handshake answer in ${timeoutMs} ms: ${seen}`)), timeoutMs)
    socket.on('data', (d) => {
      seen += d.toString('latin1')
      if (seen.includes('\r\n\r\n')) {
        clearTimeout(timer)
        resolve(seen)
      }
    })
    socket.write(request)
  })
}

// User plus system CPU time of a process, in seconds.
function cpuSeconds(pid) {
  const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ')
  return (Number(fields[11]) + Number(fields[12])) / 100
}

async function overlayPort(host) {
  return (await host.waitForEvent('ws:server-status')).payload.port
}

describe('requests from outside', () => {
  let host
  let dir
  before(() => {
    host = new Host()
    dir = mkdtempSync(path.join(tmpdir(), 'tarvelo-hostile-'))
  })
  after(async () => {
    assert.equal((await host.close()).code, 0)
    rmSync(dir, { recursive: true, force: true })
  })

  test('a request nested a million deep is refused, to the id it began with, and the next one answered', async () => {
    const deep = '['.repeat(1000000) + ']'.repeat(1000000)
    const lines = [
      [`{"id":1,"cmd":"load_config","args":{"config":${deep}}}`, 1],
      [`{"cmd":"no_such_command","id":"call-2","args":{"a":${deep}}}`, 'call-2'],
      // No id before the deep part: none that the caller could be waiting for can be told.
      [`{"cmd":"load_config","args":{"a":${deep}},"id":3}`, null],
      [`{"id":${deep},"cmd":"load_config","args":{}}`, null],
    ]
    for (const [line, id] of lines) {
      const answer = await refusedLine(host, line, id)
      assert.deepEqual(answer, {
        id,
        error: 'invalid request: nested deeper than 512 levels',
        raw: answer.raw,
      })
    }
    const status = await host.ok('get_ws_status')
    assert.equal(status.ready, true)
    // Nesting that real payloads use still passes.
    await host.ok('broadcast_overlay_config', { payload: JSON.parse('['.repeat(500) + ']'.repeat(500)) })
  })

  test('a path or file name holding NUL is refused by every command and nothing is written', async () => {
    const evil = path.join(dir, 'nul.json\u0000.evil')
    const calls = [
      ['save_playlist', { playlist: playlist('evil'), path: evil }, 'path'],
      ['load_playlist', { path: evil }, 'path'],
      ['load_playlist_validated', { path: evil }, 'path'],
      ['list_recent_playlists', { paths: [path.join(dir, 'fine.json'), evil] }, 'paths'],
      ['save_autosave', { playlist: playlist('evil'), originalPath: evil }, 'originalPath'],
      ['import_font', { sourcePath: path.join(dir, 'font.ttf\u0000.evil') }, 'sourcePath'],
      ['delete_font', { filename: 'font.ttf\u0000.evil' }, 'filename'],
      ['get_font_base64', { filename: 'font.ttf\u0000.evil' }, 'filename'],
    ]
    writeFileSync(path.join(dir, 'font.ttf'), 'not really a font')
    for (const [cmd, args, key] of calls) {
      const answer = await host.call(cmd, args)
      assert.equal(answer.error, `Invalid argument '${key}' for command ${cmd}: a path may not hold a NUL character`, cmd)
    }
    assert.deepEqual(readdirSync(dir), ['font.ttf'])
    assert.deepEqual(await host.ok('list_fonts'), [])
    assert.equal(await host.ok('has_autosave'), false)
  })

  test('a file that is there but out of reach is an error, never taken for absent', async () => {
    const data = host.folders.dataDir
    mkdirSync(data, { recursive: true })
    // Root passes any permission: a link loop and a path through a plain file are what stop it.
    symlinkSync('config.json', path.join(data, 'config.json'))
    writeFileSync(path.join(data, 'plain'), '')
    symlinkSync('plain/autosave.json', path.join(data, 'autosave.json'))
    const loop = 'Too many levels of symbolic links'
    const notDir = 'Not a directory'
    assert.equal((await host.call('load_config')).error, loop)
    assert.equal((await host.call('has_autosave')).error, notDir)
    assert.equal((await host.call('load_autosave')).error, `Failed to read autosave: ${notDir}`)
    assert.equal((await host.call('delete_autosave')).error, `Failed to delete autosave: ${notDir}`)
    for (const name of ['config.json', 'autosave.json']) assert.ok(lstatSync(path.join(data, name)).isSymbolicLink(), name)

    // Only "no such file" is absence: a link to nothing still reads as no autosave.
    rmSync(path.join(data, 'autosave.json'))
    symlinkSync('missing.json', path.join(data, 'autosave.json'))
    assert.equal(await host.ok('has_autosave'), false)
    assert.equal(await host.ok('load_autosave'), null)
    assert.equal(await host.ok('delete_autosave'), null)
  })

  test("a save that cannot replace its target answers the target's error", async () => {
    const comm = readFileSync(`/proc/${host.proc.pid}/comm`, 'utf8')
    for (const target of ['/proc/self/comm', '/proc/version']) {
      const answer = await host.call('save_playlist', { playlist: playlist('x'), path: target })
      assert.equal(answer.error, 'Permission denied', target)
    }
    assert.equal(readFileSync(`/proc/${host.proc.pid}/comm`, 'utf8'), comm)
  })

  test('saves through a linked folder keep their order with saves through the real one', async () => {
    mkdirSync(path.join(dir, 'real'))
    symlinkSync('real', path.join(dir, 'alias'))
    const big = bigPlaylist('big', 6 * 1024 * 1024)
    const small = playlist('small')
    for (let trial = 0; trial < 12; trial++) {
      const first = host.nextId++
      const second = host.nextId++
      const answers = [first, second].map((id) => new Promise((resolve) => host.answerWaiters.set(id, resolve)))
      // One write, so both arrive together, the big one first.
      host.proc.stdin.write(
        `${JSON.stringify({ id: first, cmd: 'save_playlist', args: { playlist: big, path: path.join(dir, 'real', 'set.json') } })}\n` +
          `${JSON.stringify({ id: second, cmd: 'save_playlist', args: { playlist: small, path: path.join(dir, 'alias', 'set.json') } })}\n`,
      )
      for (const answer of await Promise.all(answers)) assert.equal(answer.ok, null, answer.raw)
      assert.equal(JSON.parse(readFileSync(path.join(dir, 'real', 'set.json'), 'utf8')).name, 'small', `trial ${trial}`)
    }
  })
})

// The host's largest resident set so far.
const peakMiB = (host) => Number(readFileSync(`/proc/${host.proc.pid}/status`, 'utf8').match(/VmHWM:\s+(\d+)/)[1]) / 1024

describe('small files declaring huge pictures', () => {
  // 100 million pixels in under a megabyte: 8-bit run-length BMP, left half red, right half blue.
  const hugeBmp = () => {
    const row = []
    for (let x = 0; x < 10000; x += 250) row.push(250, x < 5000 ? 0 : 1)
    return rleBmp(10000, 10000, Buffer.from([0, 0, 255, 0, 255, 0, 0, 0]), () => row)
  }
  // An icon holding a 6000x6000 PNG: ImageMagick, the only reader of icons the image library has,
  // would need 288 MB of pixel cache at 16 bits a sample, spilled to disk without limits.
  const hugeIcon = () => {
    const png = tinyPng(6000, 6000)
    const entry = Buffer.alloc(22)
    entry.writeUInt16LE(1, 2)
    entry.writeUInt16LE(1, 4)
    entry.writeUInt16LE(1, 10)
    entry.writeUInt16LE(32, 12)
    entry.writeUInt32LE(png.length, 14)
    entry.writeUInt32LE(22, 18)
    return Buffer.concat([entry, png])
  }

  // 44 bytes: a PNG whose text chunk declares 2 GiB, which libpng would allocate before reading it.
  const hugeTextPng = () => {
    const png = tinyPng(1, 1)
    const header = png.subarray(0, 8 + 25)
    const text = Buffer.alloc(11)
    text.writeUInt32BE(0x7ffffff0, 0)
    text.write('tEXtabc', 4, 'latin1')
    return Buffer.concat([header, text])
  }

  test('are shrunk or refused in memory, and no loader writes a temporary file', async () => {
    const temporary = mkdtempSync(path.join(tmpdir(), 'tarvelo-loader-tmp-'))
    const host = new Host({ env: { TMPDIR: temporary, MAGICK_TEMPORARY_PATH: temporary } })
    try {
      const bmp = await host.call('process_image', { imageData: `data:image/bmp;base64,${hugeBmp().toString('base64')}` }, 60000)
      assert.match(bmp.ok ?? bmp.error, /^data:image\/jpeg;base64,/)
      const icon = await host.call('process_image', { imageData: `data:image/x-icon;base64,${hugeIcon().toString('base64')}` }, 60000)
      assert.equal(icon.error ?? icon.ok, 'Failed to load image: ICO pictures are not read')
      const png = await host.call('process_image', { imageData: `data:image/png;base64,${tinyPng(400, 400).toString('base64')}` })
      assert.match(png.ok ?? png.error, /^data:image\/jpeg;base64,/)
      const before = peakMiB(host)
      const text = await host.call('process_image', { imageData: `data:image/png;base64,${hugeTextPng().toString('base64')}` })
      assert.equal(hugeTextPng().length, 44)
      assert.equal(
        text.error ?? text.ok,
        'Failed to load image: PNG chunk tEXt declares 2147483632 bytes, more than the 3 left in the file',
      )
      assert.ok(peakMiB(host) - before < 64, `peak grew by ${peakMiB(host) - before} MiB`)
      assert.deepEqual(readdirSync(temporary), [])
      // Nor one made and deleted at once, but kept open or mapped (as generated code is).
      const held = readFileSync(`/proc/${host.proc.pid}/maps`, 'utf8')
        .split('\n')
        .filter((l) => l.includes(temporary))
      assert.deepEqual(held, [])
    } finally {
      assert.equal((await host.close()).code, 0)
      rmSync(temporary, { recursive: true, force: true })
    }
  })
})

describe('saves killed halfway', () => {
  let dir
  before(() => {
    dir = mkdtempSync(path.join(tmpdir(), 'tarvelo-orphans-'))
  })
  after(() => rmSync(dir, { recursive: true, force: true }))

  const temporaries = () =>
    readdirSync(dir)
      .filter((n) => n.startsWith('.tarvelo-'))
      .sort()

  // A file-size limit below the save kills the host in the middle of writing its temporary.
  async function killedSave(name) {
    const before = new Set(temporaries())
    const host = new Host({ limits: ['-c 0', '-f 1024'] })
    host.proc.stdin.on('error', () => {})
    host.proc.stdin.write(
      `${JSON.stringify({
        id: 1,
        cmd: 'save_playlist',
        args: { playlist: bigPlaylist('big', 2 * 1024 * 1024), path: path.join(dir, name) },
      })}\n`,
    )
    const exit = await host.exited
    host.folders.cleanup()
    assert.equal(exit.signal, 'SIGXFSZ')
    const left = temporaries().filter((n) => !before.has(n))
    assert.equal(left.length, 1)
    return left[0]
  }

  test('a later save of the same file removes its stale temporaries, and only those', async () => {
    const stale = await killedSave('set.json')
    const fresh = await killedSave('set.json')
    const otherStale = await killedSave('other.json')
    // Each temporary tells which file it was for.
    for (const [name, target] of [
      [stale, 'set.json'],
      [fresh, 'set.json'],
      [otherStale, 'other.json'],
    ])
      assert.match(name, new RegExp(`^\\.tarvelo-${target.replace('.', '\\.')}\\.[0-9a-f]{16}\\.tmp$`))
    const twoMinutesAgo = new Date(Date.now() - 120000)
    for (const name of [stale, otherStale]) utimesSync(path.join(dir, name), twoMinutesAgo, twoMinutesAgo)

    const host = new Host()
    try {
      assert.equal(await host.ok('save_playlist', { playlist: playlist('kept'), path: path.join(dir, 'set.json') }), null)
    } finally {
      assert.equal((await host.close()).code, 0)
    }
    assert.deepEqual(temporaries(), [fresh, otherStale].sort())
    assert.equal(JSON.parse(readFileSync(path.join(dir, 'set.json'), 'utf8')).name, 'kept')
  })
})

// The folder is root's and takes no new file from the host's user, who may write the file in
// it: the save cannot rename a temporary over the file and writes it in place.
describe('saves in place, by a user who may not write the folder', () => {
  const writer = 65534
  const skip = process.getuid() !== 0 && 'needs root, to run the host as a user who may not write the folder'
  let dir
  let target
  before(() => {
    dir = mkdtempSync(path.join(tmpdir(), 'tarvelo-shared-'))
    chmodSync(dir, 0o755)
    mkdirSync(path.join(dir, 'shared'), { mode: 0o755 })
    target = path.join(dir, 'shared', 'set.json')
  })
  after(() => rmSync(dir, { recursive: true, force: true }))

  // A host running as the writer, in folders of the writer's own; `leftBackups` are the names
  // of backups that an earlier run left, planted before it starts.
  function writerHost(leftBackups = []) {
    const folders = makeFolders()
    chmodSync(folders.root, 0o755)
    const backups = path.join(folders.dataDir, 'in-place-backups')
    mkdirSync(backups, { recursive: true })
    for (const name of leftBackups) writeFileSync(path.join(backups, name), 'old content')
    for (const name of ['home', 'data', 'state']) {
      mkdirSync(path.join(folders.root, name), { recursive: true })
      execFileSync('chown', ['-R', `${writer}:${writer}`, path.join(folders.root, name)])
    }
    return new Host({ folders, wrapper: ['setpriv', `--reuid=${writer}`, `--regid=${writer}`, '--clear-groups'] })
  }

  const backupsOf = (host) => path.join(host.folders.dataDir, 'in-place-backups')

  // The backup a host's session log names as holding the old content of a save in place.
  function backupNamedInLog(host) {
    const [log] = readdirSync(host.folders.logDir)
    const named = readFileSync(path.join(host.folders.logDir, log), 'utf8').match(/old content is kept at (.+) until/)
    return named?.[1]
  }

  function resetTarget(bytes) {
    writeFileSync(target, bytes)
    chownSync(target, writer, writer)
    chmodSync(target, 0o644)
  }

  test('a kill at any point leaves the old content, the new one, or the old one in a backup the log names', { skip }, async (t) => {
    const oldBytes = Buffer.from(JSON.stringify(playlist('old set', 40), null, 2))
    const request = `${JSON.stringify({ id: 1, cmd: 'save_playlist', args: { playlist: bigPlaylist('new set', 8 * 1024 * 1024), path: target } })}\n`

    resetTarget(oldBytes)
    const whole = writerHost()
    try {
      assert.equal(await whole.sendLine(request.trimEnd(), 60000), '{"id":1,"ok":null}')
      assert.deepEqual(readdirSync(backupsOf(whole)), [])
    } finally {
      assert.equal((await whole.close()).code, 0)
    }
    const newBytes = readFileSync(target)

    // The kill comes when the file first changes, or from a quarter of a millisecond to half a
    // second later.
    const outcomes = { old: 0, new: 0, 'old in the backup': 0 }
    for (let round = 0; round < 12; round++) {
      resetTarget(oldBytes)
      const before = statSync(target)
      const host = writerHost()
      try {
        host.proc.stdin.on('error', () => {})
        // Handed whole to the pipe first: the wait below holds the event loop.
        await new Promise((resolve) => host.proc.stdin.write(request, resolve))
        const stop = deadline(60000)
        let changed = false
        while (!changed && Date.now() < stop) {
          const now = statSync(target)
          changed = now.size !== before.size || now.mtimeMs !== before.mtimeMs
        }
        const killAt = performance.now() + 2 ** round / 4
        while (performance.now() < killAt);
        await host.kill()
        assert.ok(changed, `round ${round}: the save never began to change the file`)

        const left = readFileSync(target)
        if (left.equals(oldBytes)) outcomes.old++
        else if (left.equals(newBytes)) outcomes.new++
        else {
          const backup = backupNamedInLog(host)
          assert.ok(backup, `round ${round}: the file holds neither the old content nor the new one, and no log line names a backup`)
          assert.ok(readFileSync(backup).equals(oldBytes), `round ${round}: the backup ${backup} is not the old content`)
          outcomes['old in the backup']++
        }
      } finally {
        await host.kill()
        host.folders.cleanup()
      }
    }
    t.diagnostic(`the file after the kills: ${JSON.stringify(outcomes)}`)
  })

  test('a start names the backups that saves in place left behind, and they stay', { skip }, async () => {
    const name = 'set.json.20260301T210000Z.0123abcd.old'
    const host = writerHost([name])
    const left = path.join(backupsOf(host), name)
    try {
      await host.waitForConsole((line) => line.endsWith(`[FILE] A save in place left the old content of a file in a backup - ${left}`))
      resetTarget('old')
      assert.equal(await host.ok('save_playlist', { playlist: playlist('new'), path: target }), null)
      // A save removes its own backup, never one a killed save left.
      assert.deepEqual(readdirSync(backupsOf(host)), [name])
    } finally {
      assert.equal((await host.close()).code, 0)
    }
  })
})

describe('descriptors and connections', () => {
  test('pictures work again once a failure to open the image library has passed', async () => {
    const host = new Host({ limits: ['-n 64'] })
    let sockets = []
    try {
      const port = await overlayPort(host)
      // Idle connections until the host has no descriptor left to accept with.
      sockets = await openConnections(port, 80)
      const until = deadline(10000)
      while (!host.stderr.includes('Too many open files') && Date.now() < until) await new Promise((r) => setTimeout(r, 20))
      assert.match(host.stderr, /Too many open files/)
      const failed = await host.call('process_image', { imageData: tinyPicture() })
      assert.match(failed.error ?? '', /^Failed to load image: the image library could not be started/)

      for (const socket of sockets) socket.destroy()
      // The host closes them as it notices; the next picture after that must work.
      let answer = await host.call('process_image', { imageData: tinyPicture() })
      const retryUntil = deadline(10000)
      while ('error' in answer && Date.now() < retryUntil) {
        await new Promise((r) => setTimeout(r, 50))
        answer = await host.call('process_image', { imageData: tinyPicture() })
      }
      assert.match(answer.ok ?? answer.error, /^data:image\/jpeg;base64,/)
    } finally {
      for (const socket of sockets) socket.destroy()
      assert.equal((await host.close()).code, 0)
    }
  })

  test('a thousand idle connections leave room for files and new clients', async () => {
    const host = new Host({ limits: ['-S -n 1024'] })
    let sockets = []
    try {
      const port = await overlayPort(host)
      sockets = await openConnections(port, 1100)
      // Accepted in arrival order: once this client is in, so are all the idle ones.
      const client = (await openConnections(port, 1))[0]
      sockets.push(client)
      const answer = await handshakeAnswer(
        client,
        [
          'GET / HTTP/1.1',
          'Host: 127.0.0.1',
          'Upgrade: websocket',
          'Connection: Upgrade',
          'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==',
          'Sec-WebSocket-Version: 13',
          '',
          '',
        ].join('\r\n'),
        10000,
      )
      assert.match(answer, /^HTTP\/1\.1 101/)
      await host.waitForEvent('ws:client-connected')
      assert.equal(await host.ok('save_config', { config: await host.ok('load_config') }), null)
      assert.equal((await host.ok('load_config')).websocketPort, 9876)
    } finally {
      for (const socket of sockets) socket.destroy()
      assert.equal((await host.close()).code, 0)
    }
  })

  test('with 1,024 descriptors and no more, 1,100 idle connections leave saves working and clients served', async (t) => {
    const host = new Host({ limits: ['-n 1024'] })
    const folder = mkdtempSync(path.join(tmpdir(), 'tarvelo-idle-'))
    let sockets = []
    let client
    try {
      const port = await overlayPort(host)
      client = new WebSocket(`ws://127.0.0.1:${port}`)
      const received = []
      client.on('message', (data) => received.push(JSON.parse(data.toString())))
      await new Promise((resolve, reject) => {
        client.on('open', resolve)
        client.on('error', reject)
      })
      await host.waitForEvent('ws:client-connected')
      sockets = await openConnections(port, 1100)

      const target = path.join(folder, 'set.json')
      const started = Date.now()
      assert.equal(await host.ok('save_playlist', { playlist: playlist('Held'), path: target }), null)
      const saveMs = Date.now() - started
      assert.equal(await host.ok('save_autosave', { playlist: playlist('Held') }), null)
      t.diagnostic(`save_playlist answered in ${saveMs} ms with 1,100 idle connections held`)
      assert.ok(saveMs < 5000, `save_playlist took ${saveMs} ms`)
      assert.deepEqual(await host.ok('list_recent_playlists', { paths: [target] }), [[target, 'Held']])
      assert.deepEqual(await host.ok('list_fonts'), [])

      const flags = Array.from({ length: 20 }, (_, i) => i % 2 === 0)
      for (const isRecording of flags) await host.ok('broadcast_recording_status', { isRecording })
      const statuses = () => received.filter((m) => m.type === 'RECORDING_STATUS').map((m) => m.payload.is_recording)
      const until = deadline(10000)
      while (statuses().length < flags.length && Date.now() < until) await new Promise((r) => setTimeout(r, 20))
      assert.deepEqual(statuses(), flags)
    } finally {
      client?.terminate()
      for (const socket of sockets) socket.destroy()
      rmSync(folder, { recursive: true, force: true })
      assert.equal((await host.close()).code, 0)
    }
  })

  test('WebSocket heads that stop halfway cost no CPU while they wait, and are still admitted', async () => {
    const host = new Host()
    let sockets = []
    try {
      const port = await overlayPort(host)
      const head = 'GET / HTTP/1.1\r\nUpgrade: websocket\r\nX-A: b'
      sockets = await openConnections(port, 300, head)
      // Past the first moments (a head is judged once its first 2 s are over), which cost what
      // looking at 300 heads costs; what is measured is the waiting after them.
      await new Promise((r) => setTimeout(r, 2500))
      const start = cpuSeconds(host.proc.pid)
      await new Promise((r) => setTimeout(r, 3000))
      const spent = cpuSeconds(host.proc.pid) - start
      assert.ok(spent < 0.1, `the host spent ${spent} s of CPU in 3 s holding 300 unfinished heads`)

      // Waiting on the socket still sees the rest of a head when it comes, within the time for a
      // whole head; the oldest of the 300 were closed to make room for the newest.
      const answer = await handshakeAnswer(
        sockets.at(-1),
        [
          '',
          'Host: 127.0.0.1',
          'Connection: Upgrade',
          'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==',
          'Sec-WebSocket-Version: 13',
          '',
          '',
        ].join('\r\n'),
        5000,
      )
      assert.match(answer, /^HTTP\/1\.1 101/)
      await host.waitForEvent('ws:client-connected')
    } finally {
      for (const socket of sockets) socket.destroy()
      assert.equal((await host.close()).code, 0)
    }
  })
})

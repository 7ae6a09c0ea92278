/// <reference types="node" />
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http'
import type { AddressInfo } from 'node:net'
import { Readable } from 'node:stream'
import { createGzip } from 'node:zlib'
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { DEFAULT_CONFIG } from '@/constants'
import { CommandError, SHELL_UNAVAILABLE_TEXT } from '@/services/bridge'
import { PlaylistTooLargeError, URL_LOAD_MAX_BYTES, URL_LOAD_TIMEOUT_MS, useBackend } from '@/services/backend'
import { installFakeShell, useFakeShell } from '@/testing/fakeShell'
import { sampleConfig, samplePlaylist, sampleTrack } from '@/testing/fixtures'

const JSON_FILTER = [{ name: 'JSON', extensions: ['json'] }]

function quietConsole() {
  return {
    log: vi.spyOn(console, 'log').mockImplementation(() => {}),
    warn: vi.spyOn(console, 'warn').mockImplementation(() => {}),
    error: vi.spyOn(console, 'error').mockImplementation(() => {}),
  }
}

describe('useBackend inside the shell', () => {
  const shell = useFakeShell()
  let out: ReturnType<typeof quietConsole>
  const backend = useBackend()

  beforeEach(() => {
    out = quietConsole()
  })

  it('hands every caller the same operations', () => {
    expect(useBackend()).toBe(backend)
  })

  const playlist = samplePlaylist()
  const config = sampleConfig()
  const validation = { isValid: false, errors: [{ errorType: 'missingField', field: 'id', message: 'x' }], warnings: [] }
  const autosave = { playlist, originalPath: '/sets/friday.json', savedAt: '2026-03-01T20:15:33.418529300+00:00' }

  it.each([
    ['loadPlaylistFromPath', ['/sets/a.json'], 'load_playlist', { path: '/sets/a.json' }, playlist, playlist, null],
    [
      'loadPlaylistValidated',
      ['/sets/a.json'],
      'load_playlist_validated',
      { path: '/sets/a.json' },
      { playlist, validation },
      { playlist, validation },
      ['Playlist loaded with validation:', { path: '/sets/a.json', isValid: false, errors: 1, warnings: 0 }],
    ],
    ['validatePlaylistJson', ['{"id":1}'], 'validate_playlist_json', { json: '{"id":1}' }, validation, validation, null],
    ['saveConfig', [config], 'save_config', { config }, null, undefined, ['Config saved']],
    ['loadConfig', [], 'load_config', {}, config, config, ['Config loaded:', config]],
    [
      'processImage',
      ['data:image/png;base64,AA=='],
      'process_image',
      { imageData: 'data:image/png;base64,AA==' },
      'data:image/jpeg;base64,BB==',
      'data:image/jpeg;base64,BB==',
      null,
    ],
    ['saveAutosave', [playlist, null], 'save_autosave', { playlist, originalPath: null }, null, undefined, ['Autosave completed']],
    [
      'saveAutosave',
      [playlist, '/sets/a.json'],
      'save_autosave',
      { playlist, originalPath: '/sets/a.json' },
      null,
      undefined,
      ['Autosave completed'],
    ],
    [
      'loadAutosave',
      [],
      'load_autosave',
      {},
      autosave,
      autosave,
      ['Autosave loaded:', { savedAt: autosave.savedAt, originalPath: '/sets/friday.json' }],
    ],
    ['loadAutosave', [], 'load_autosave', {}, null, null, null],
    ['deleteAutosave', [], 'delete_autosave', {}, null, undefined, ['Autosave deleted']],
    ['hasAutosave', [], 'has_autosave', {}, true, true, null],
    ['hasAutosave', [], 'has_autosave', {}, false, false, null],
  ] as const)('%s answers through its command (row %#)', async (op, args, name, commandArgs, answer, expected, logLine) => {
    shell.answer(name, answer)
    const call = backend[op] as (...a: unknown[]) => Promise<unknown>
    await expect(call(...args)).resolves.toEqual(expected)
    expect(shell.invocations).toEqual([{ name, args: commandArgs }])
    if (logLine === null) expect(out.log).not.toHaveBeenCalled()
    else expect(out.log).toHaveBeenCalledWith(...logLine)
    expect(out.error).not.toHaveBeenCalled()
  })

  it.each([
    ['savePlaylist', [playlist, '/sets/a.json'], 'save_playlist', 'Failed to save playlist:'],
    ['loadPlaylistFromPath', ['/sets/a.json'], 'load_playlist', 'Failed to load playlist from path:'],
    ['loadPlaylistValidated', ['/sets/a.json'], 'load_playlist_validated', 'Failed to load playlist with validation:'],
    ['validatePlaylistJson', ['{}'], 'validate_playlist_json', 'Failed to validate playlist:'],
    ['saveConfig', [config], 'save_config', 'Failed to save config:'],
    ['loadConfig', [], 'load_config', 'Failed to load config:'],
    ['processImage', ['data:,'], 'process_image', 'Failed to process image:'],
    ['saveAutosave', [playlist, null], 'save_autosave', 'Failed to save autosave:'],
    ['loadAutosave', [], 'load_autosave', 'Failed to load autosave:'],
    ['deleteAutosave', [], 'delete_autosave', 'Failed to delete autosave:'],
  ] as const)('%s reports a failing command and passes its text on', async (op, args, name, prefix) => {
    shell.reject(name, 'Permission denied (os error 13)')
    const call = backend[op] as (...a: unknown[]) => Promise<unknown>
    const failure = await call(...args).then(
      () => null,
      (e: unknown) => e,
    )
    expect(failure).toBeInstanceOf(CommandError)
    expect((failure as CommandError).message).toBe('Permission denied (os error 13)')
    expect(out.error).toHaveBeenCalledTimes(1)
    expect(out.error).toHaveBeenCalledWith(prefix, failure)
  })

  it('answers false when the autosave check fails, after a console error', async () => {
    shell.reject('has_autosave', 'unknown path')
    await expect(backend.hasAutosave()).resolves.toBe(false)
    expect(out.error).toHaveBeenCalledWith('Failed to check autosave:', expect.objectContaining({ message: 'unknown path' }))
  })

  describe('savePlaylist', () => {
    it('writes to the given path without a dialog', async () => {
      shell.answer('save_playlist', null)
      await expect(backend.savePlaylist(playlist, '/sets/friday.json')).resolves.toBe('/sets/friday.json')
      expect(shell.invocations).toEqual([{ name: 'save_playlist', args: { playlist, path: '/sets/friday.json' } }])
      expect(out.log).toHaveBeenCalledWith('Playlist saved to:', '/sets/friday.json')
    })

    it.each([
      ['Friday set', undefined, 'Friday set.json'],
      ['', undefined, 'playlist.json'],
      ['Friday set', null, 'Friday set.json'],
      ['Friday set', '', 'Friday set.json'],
    ])('named %j with path %j proposes %j', async (name, path, proposed) => {
      shell.answer('dialog_save', '/chosen/set.json')
      shell.answer('save_playlist', null)
      const named = samplePlaylist({ name })
      await expect(backend.savePlaylist(named, path)).resolves.toBe('/chosen/set.json')
      expect(shell.invocations).toEqual([
        { name: 'dialog_save', args: { defaultPath: proposed, filters: JSON_FILTER } },
        { name: 'save_playlist', args: { playlist: named, path: '/chosen/set.json' } },
      ])
    })

    it('writes nothing when the dialog is cancelled', async () => {
      shell.answer('dialog_save', null)
      await expect(backend.savePlaylist(playlist)).resolves.toBeNull()
      expect(shell.log).toEqual(['invoke dialog_save'])
      expect(out.error).not.toHaveBeenCalled()
    })

    it('reports a failing dialog as its own failure', async () => {
      shell.reject('dialog_save', 'no display')
      await expect(backend.savePlaylist(playlist)).rejects.toThrow('no display')
      expect(out.error).toHaveBeenCalledWith('Failed to save playlist:', expect.objectContaining({ message: 'no display' }))
    })
  })

  describe('loadPlaylist', () => {
    it('opens the chosen file and answers it with its path', async () => {
      shell.answer('dialog_open', '/sets/friday.json')
      shell.answer('load_playlist', playlist)
      await expect(backend.loadPlaylist()).resolves.toEqual({ playlist, path: '/sets/friday.json' })
      expect(shell.invocations).toEqual([
        { name: 'dialog_open', args: { multiple: false, filters: JSON_FILTER } },
        { name: 'load_playlist', args: { path: '/sets/friday.json' } },
      ])
      expect(out.log).toHaveBeenCalledWith('Playlist loaded from:', '/sets/friday.json')
    })

    it('loads nothing when the dialog is cancelled', async () => {
      shell.answer('dialog_open', null)
      await expect(backend.loadPlaylist()).resolves.toBeNull()
      expect(shell.log).toEqual(['invoke dialog_open'])
    })

    it.each([
      ['dialog_open', 'no display'],
      ['load_playlist', 'No such file or directory (os error 2)'],
    ])('reports a failing %s', async (name, text) => {
      shell.answer('dialog_open', '/sets/gone.json')
      shell.reject(name, text)
      await expect(backend.loadPlaylist()).rejects.toThrow(text)
      expect(out.error).toHaveBeenCalledWith('Failed to load playlist:', expect.objectContaining({ message: text }))
    })
  })
})

describe('useBackend in a plain browser', () => {
  let out: ReturnType<typeof quietConsole>
  const backend = useBackend()

  beforeEach(() => {
    delete window.__TARVELO__
    out = quietConsole()
  })

  it.each([
    ['savePlaylist', () => backend.savePlaylist(samplePlaylist(), '/sets/a.json'), /enregistrement.*application de bureau/],
    ['loadPlaylist', () => backend.loadPlaylist(), /chargement.*application de bureau/],
  ])('%s warns, tells the user in French and answers null', async (_op, run, alertText) => {
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => {})
    await expect(run()).resolves.toBeNull()
    expect(out.warn).toHaveBeenCalledTimes(1)
    expect(alert).toHaveBeenCalledTimes(1)
    expect(alert.mock.calls[0]![0]).toMatch(alertText)
  })

  it.each([
    ['loadPlaylistFromPath', () => backend.loadPlaylistFromPath('/sets/a.json')],
    ['loadPlaylistValidated', () => backend.loadPlaylistValidated('/sets/a.json')],
    ['validatePlaylistJson', () => backend.validatePlaylistJson('{}')],
  ])('%s rejects at once', async (_op, run) => {
    await expect(run()).rejects.toThrow(SHELL_UNAVAILABLE_TEXT)
    expect(out.error).not.toHaveBeenCalled()
  })

  it.each([
    ['saveConfig', () => backend.saveConfig(sampleConfig())],
    ['saveAutosave', () => backend.saveAutosave(samplePlaylist(), null)],
  ])('%s warns and resolves without writing', async (_op, run) => {
    await expect(run()).resolves.toBeUndefined()
    expect(out.warn).toHaveBeenCalledTimes(1)
    expect(out.error).not.toHaveBeenCalled()
  })

  it.each([
    ['loadAutosave', () => backend.loadAutosave(), null],
    ['deleteAutosave', () => backend.deleteAutosave(), undefined],
    ['hasAutosave', () => backend.hasAutosave(), false],
    ['processImage', () => backend.processImage('data:image/png;base64,AA=='), 'data:image/png;base64,AA=='],
  ])('%s answers its default without a console line', async (_op, run, expected) => {
    await expect(run()).resolves.toBe(expected)
    expect(out.log).not.toHaveBeenCalled()
    expect(out.warn).not.toHaveBeenCalled()
    expect(out.error).not.toHaveBeenCalled()
  })

  it('loadConfig answers a private copy of the defaults, never the shared constant', async () => {
    const first = await backend.loadConfig()
    expect(out.warn).toHaveBeenCalledTimes(1)
    expect(first).toEqual(DEFAULT_CONFIG)
    expect(first).not.toBe(DEFAULT_CONFIG)
    first.decks.push({ id: 'deck-3', name: 'Extra', type: 'cd', order: 3 })
    first.overlay.fontSize = 40
    const second = await backend.loadConfig()
    expect(second.decks).toHaveLength(2)
    expect(second.overlay.fontSize).toBe(18)
    expect(DEFAULT_CONFIG.decks).toHaveLength(2)
  })
})

// A real HTTP server on an ephemeral loopback port; each test sets what a path answers.
type Route = (req: IncomingMessage, res: ServerResponse) => void

describe('loadPlaylistFromUrl', () => {
  let server: Server
  let base: string
  const routes = new Map<string, Route>()
  const requests: string[] = []
  let out: ReturnType<typeof quietConsole>
  const backend = useBackend()

  function text(body: string, status = 200): Route {
    return (_req, res) => {
      res.writeHead(status, { 'Content-Type': 'application/json' })
      res.end(body)
    }
  }

  function json(body: unknown, status = 200): Route {
    return text(JSON.stringify(body), status)
  }

  beforeAll(async () => {
    server = createServer((req, res) => {
      // The page's origin differs from the server's: the test page's fetch enforces CORS and
      // asks first, even for a plain GET.
      res.setHeader('Access-Control-Allow-Origin', '*')
      if (req.method === 'OPTIONS') {
        res.writeHead(204, { 'Access-Control-Allow-Methods': 'GET', 'Access-Control-Allow-Headers': '*' })
        res.end()
        return
      }
      requests.push(`${req.method} ${req.url}`)
      const route = routes.get(req.url ?? '')
      if (route === undefined) {
        res.writeHead(404)
        res.end()
      } else {
        route(req, res)
      }
    })
    await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve))
    base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`
  })

  afterAll(async () => {
    server.closeAllConnections()
    await new Promise<void>((resolve) => server.close(() => resolve()))
  })

  beforeEach(() => {
    routes.clear()
    requests.length = 0
    out = quietConsole()
    delete window.__TARVELO__
  })

  afterEach(() => {
    vi.useRealTimers()
  })

  it.each([
    ['a full playlist', samplePlaylist()],
    ['an empty name and no tracks', { id: 'p1', name: '', tracks: [] }],
    ['a null name and members the session does not know', { id: 'p1', name: null, tracks: [], mood: 'late', path: 'x' }],
  ])('answers %s exactly as received, by a plain GET', async (_what, doc) => {
    routes.set('/set.json', json(doc))
    const answer = await backend.loadPlaylistFromUrl(`${base}/set.json`)
    expect(answer).toEqual(doc)
    expect(requests).toEqual(['GET /set.json'])
    expect(out.error).not.toHaveBeenCalled()
  })

  // Inside the shell the back end's strict reader has the last word: what it cannot read, it
  // could never save, and the session must not take it. It reads the set as the page will send it.
  it.each([
    ['reads', null, 'resolves'],
    ['refuses', 'Invalid JSON format: missing field `name` at line 1 column 42', 'rejects'],
  ] as const)('inside the shell, a set the back end %s is %s', async (_what, refusal, outcome) => {
    const shell = installFakeShell()
    try {
      const doc = { id: 'p1', name: 'x', tracks: [], decks: [{ id: 'x' }], createdAt: 42 }
      routes.set('/set.json', text(`{"id":"p1", "name":"x","tracks":[],"decks":[{"id":"x"}],"createdAt":42,"decks":[{"id":"x"}]}`))
      if (refusal === null) shell.answer('validate_playlist_json', { isValid: true, errors: [], warnings: [] })
      else shell.reject('validate_playlist_json', refusal)
      const loading = backend.loadPlaylistFromUrl(`${base}/set.json`)
      if (outcome === 'resolves') await expect(loading).resolves.toEqual(doc)
      else await expect(loading).rejects.toThrow('Invalid playlist format')
      expect(shell.invocations).toEqual([{ name: 'validate_playlist_json', args: { json: JSON.stringify(doc) } }])
      if (refusal !== null)
        expect(out.error).toHaveBeenCalledWith('Failed to validate playlist:', expect.objectContaining({ message: refusal }))
    } finally {
      shell.uninstall()
      shell.assertNoSurprises()
    }
  })

  it.each(['ftp://127.0.0.1/set.json', 'file:///home/dj/set.json', 'data:application/json,{}', 'ws://127.0.0.1:9876/'])(
    'refuses %s before any request',
    async (address) => {
      const fetchSpy = vi.spyOn(globalThis, 'fetch')
      await expect(backend.loadPlaylistFromUrl(address)).rejects.toThrow('Only HTTP and HTTPS URLs are supported')
      expect(fetchSpy).not.toHaveBeenCalled()
      expect(out.error).not.toHaveBeenCalled()
    },
  )

  it.each(['', 'set.json', 'http//missing-colon', '   '])('refuses the text %j with the address parser error', async (text) => {
    const fetchSpy = vi.spyOn(globalThis, 'fetch')
    await expect(backend.loadPlaylistFromUrl(text)).rejects.toThrow(TypeError)
    expect(fetchSpy).not.toHaveBeenCalled()
    expect(out.error).not.toHaveBeenCalled()
  })

  it.each([404, 500, 503])('fails on status %i', async (status) => {
    routes.set('/set.json', json({ id: 'p1', name: 'x', tracks: [] }, status))
    await expect(backend.loadPlaylistFromUrl(`${base}/set.json`)).rejects.toThrow(`HTTP error: ${status}`)
    expect(out.error).toHaveBeenCalledWith(
      'Failed to load playlist from URL:',
      expect.objectContaining({ message: `HTTP error: ${status}` }),
    )
  })

  it('fails with the parser error on a body that is not JSON', async () => {
    routes.set('/set.json', text('<html>not a playlist</html>'))
    await expect(backend.loadPlaylistFromUrl(`${base}/set.json`)).rejects.toThrow(SyntaxError)
    expect(out.error).toHaveBeenCalledWith('Failed to load playlist from URL:', expect.any(SyntaxError))
  })

  it('fails like any request when the host does not answer', async () => {
    const closed = createServer()
    await new Promise<void>((resolve) => closed.listen(0, '127.0.0.1', resolve))
    const port = (closed.address() as AddressInfo).port
    await new Promise<void>((resolve) => closed.close(() => resolve()))
    await expect(backend.loadPlaylistFromUrl(`http://127.0.0.1:${port}/set.json`)).rejects.toBeDefined()
    // The test page's fetch writes a console error of its own; ours must appear once.
    const ours = out.error.mock.calls.filter((call) => call[0] === 'Failed to load playlist from URL:')
    expect(ours).toHaveLength(1)
  })

  const { playHistory: _ph, ...noHistory } = sampleTrack()
  const { id: _id, ...noId } = sampleTrack()
  const { deckId: _deck, ...noDeck } = sampleTrack()
  const { order: _order, ...noOrder } = sampleTrack()
  const { isPlaying: _playing, ...noPlaying } = sampleTrack()

  it.each([
    ['no id', { name: 'x', tracks: [] }],
    ['an empty id', { id: '', name: 'x', tracks: [] }],
    ['a null id', { id: null, name: 'x', tracks: [] }],
    ['no name key', { id: 'p1', tracks: [] }],
    ['no tracks', { id: 'p1', name: 'x' }],
    ['tracks that are not a list', { id: 'p1', name: 'x', tracks: { 0: sampleTrack() } }],
    ['a list', [sampleTrack()]],
    ['null', null],
    ['a text', 'playlist'],
    ['a track without a play history', { id: 'p1', name: 'x', tracks: [sampleTrack(), noHistory] }],
    ['a track whose play history is not a list', { id: 'p1', name: 'x', tracks: [sampleTrack({ playHistory: {} as never })] }],
    ['a track without an id', { id: 'p1', name: 'x', tracks: [noId] }],
    ['a track with an empty id', { id: 'p1', name: 'x', tracks: [sampleTrack({ id: '' })] }],
    ['a track without a deck', { id: 'p1', name: 'x', tracks: [noDeck] }],
    ['a track without an order', { id: 'p1', name: 'x', tracks: [noOrder] }],
    ['a track whose order is text', { id: 'p1', name: 'x', tracks: [sampleTrack({ order: '2' as never })] }],
    ['a track without its playing flag', { id: 'p1', name: 'x', tracks: [noPlaying] }],
    ['a track that is not an object', { id: 'p1', name: 'x', tracks: [null] }],
    ['decks that are not a list', { id: 'p1', name: 'x', tracks: [], decks: 'Vinyl 1' }],
    ['decks that are an object', { id: 'p1', name: 'x', tracks: [], decks: {} }],
    ['a deck that is not an object', { id: 'p1', name: 'x', tracks: [], decks: [null] }],
  ])('refuses a document with %s', async (_what, doc) => {
    routes.set('/set.json', json(doc))
    await expect(backend.loadPlaylistFromUrl(`${base}/set.json`)).rejects.toThrow('Invalid playlist format')
    expect(out.error).toHaveBeenCalledWith(
      'Failed to load playlist from URL:',
      expect.objectContaining({ message: 'Invalid playlist format' }),
    )
  })

  it('reads null decks as no decks', async () => {
    routes.set('/set.json', json({ id: 'p1', name: 'x', tracks: [], decks: null }))
    const answer = await backend.loadPlaylistFromUrl(`${base}/set.json`)
    expect(answer).toEqual({ id: 'p1', name: 'x', tracks: [] })
    expect('decks' in answer).toBe(false)
  })

  // Endless answers: the read must stop at the limit, however the body comes.
  function endless(gzip: boolean): Route {
    return (_req, res) => {
      res.writeHead(200, { 'Content-Type': 'application/json', ...(gzip ? { 'Content-Encoding': 'gzip' } : {}) })
      const block = Buffer.alloc(1024 * 1024, 0x20)
      let sent = 0
      // 1 GiB of spaces, made only as fast as it is read.
      const source = new Readable({
        read() {
          this.push(sent++ < 1024 ? block : null)
        },
      })
      res.on('close', () => source.destroy())
      ;(gzip ? source.pipe(createGzip({ level: 1 })) : source).pipe(res)
    }
  }

  it.each([
    ['a plain answer', endless(false)],
    ['a gzip-coded answer', endless(true)],
  ])(
    'stops reading %s past the size limit',
    async (_what, route) => {
      routes.set('/huge.json', route)
      const failure = await backend.loadPlaylistFromUrl(`${base}/huge.json`).catch((e: unknown) => e)
      expect(failure).toBeInstanceOf(PlaylistTooLargeError)
      expect(out.error).toHaveBeenCalledWith('Failed to load playlist from URL:', failure)
    },
    30_000,
  )

  it('refuses an answer whose declared length passes the limit before reading it', async () => {
    routes.set('/huge.json', (_req, res) => {
      res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': String(URL_LOAD_MAX_BYTES + 1) })
      res.write('{')
    })
    await expect(backend.loadPlaylistFromUrl(`${base}/huge.json`)).rejects.toBeInstanceOf(PlaylistTooLargeError)
  })

  it('gives up when the body stalls for 15 s after the headers, and not before', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    let stalled: ServerResponse | undefined
    routes.set('/slow.json', (_req, res) => {
      res.writeHead(200, { 'Content-Type': 'application/json' })
      res.write('{"id":"p1","name":')
      stalled = res
    })
    const fetchSpy = vi.spyOn(globalThis, 'fetch')
    const outcome = backend.loadPlaylistFromUrl(`${base}/slow.json`).then(
      () => 'resolved',
      (e: unknown) => e,
    )
    // The headers have arrived once fetch itself resolves; from here only the body is awaited.
    await fetchSpy.mock.results[0]!.value
    expect(stalled).toBeDefined()
    await vi.advanceTimersByTimeAsync(URL_LOAD_TIMEOUT_MS - 1)
    const early = await Promise.race([outcome, Promise.resolve('pending')])
    expect(early).toBe('pending')
    await vi.advanceTimersByTimeAsync(1)
    const failure = await outcome
    expect(failure).toMatchObject({ name: 'AbortError' })
    expect(out.error).toHaveBeenCalledWith('Failed to load playlist from URL:', failure)
    stalled!.destroy()
  })

  it.each([
    ['success', '/ok.json', json({ id: 'p1', name: 'x', tracks: [] })],
    ['a status error', '/missing.json', undefined],
    ['a shape error', '/bad.json', json({ id: 'p1' })],
  ])('disarms its timer after %s', async (_what, path, route) => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    if (route) routes.set(path, route)
    await backend.loadPlaylistFromUrl(`${base}${path}`).catch(() => undefined)
    expect(vi.getTimerCount()).toBe(0)
  })
})

import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { installFakeShell, type FakeShell, LOG_COMMANDS } from '@/testing/fakeShell'
import { sampleConfig, samplePlaylist, sampleTrack } from '@/testing/fixtures'
import type { Track } from '@/types/records'

// The bridge keeps page-wide state (the picture cache): each test loads it afresh.
let remote: typeof import('@/session/remoteEvents')
let remoteConfig: typeof import('@/session/remoteEvents/configWatchers')
let bridge: ReturnType<typeof import('@/session/remoteEvents').useRemoteEvents> | undefined
let session: ReturnType<typeof import('@/stores/playlist').usePlaylistStore>
let config: ReturnType<typeof import('@/stores/config').useConfigStore>
let server: ReturnType<typeof import('@/stores/overlayServer').useOverlayServerStore>
let notices: typeof import('@/session/notices')
let heard: () => string[]
let t: (key: string, params?: Record<string, string>) => string
let fake: FakeShell
let fetches: string[]

const PNG = new Uint8Array([0x89, 0x50, 0x4e, 0x47])
const EVENTS = [
  'ws:toggle-deck',
  'ws:get-deck-candidates',
  'ws:play-track',
  'ws:stop-deck',
  'ws:reset-session',
  'ws:start-recording',
  'ws:stop-recording',
  'ws:save-playlist',
  'ws:get-decks-config',
  'ws:server-status',
  'ws:client-connected',
  'ws:client-disconnected',
]

function serverStatus() {
  return { clientCount: server.clientCount, port: server.port, serverReady: server.serverReady }
}

async function settle(): Promise<void> {
  for (let i = 0; i < 40; i++) await new Promise<void>((resolve) => queueMicrotask(resolve))
}

/** The overlay-facing calls in order, shortened: "playing a,b", "recording true", "save true null", … */
function sent(): string[] {
  return fake.invocations.flatMap(({ name, args }) => {
    const a = args as Record<string, unknown>
    if (name === 'broadcast_playing_update') return ['playing ' + (a.tracks as { id: string }[]).map((t) => t.id).join(',')]
    if (name === 'broadcast_recording_status') return ['recording ' + a.isRecording]
    if (name === 'broadcast_save_result') return [`save ${a.success} ${a.message}`]
    if (name === 'broadcast_overlay_config') return ['config']
    if (name === 'broadcast_decks_config') return ['decks']
    if (name === 'broadcast_deck_candidates') return ['candidates']
    if (name === 'save_playlist' || name === 'delete_autosave') return [name]
    return []
  })
}

function argsOf(name: string): unknown[] {
  return fake.invocations.filter((call) => call.name === name).map((call) => call.args)
}

async function emit(name: string, payload: unknown): Promise<void> {
  fake.emit(name, payload)
  await settle()
}

async function withTracks(tracks: Track[], path = '/sets/friday.json') {
  session.loadPlaylist(samplePlaylist({ tracks }), path)
  await settle()
  fake.invocations.length = 0
}

beforeEach(async () => {
  vi.resetModules()
  fake = installFakeShell()
  fake.allowEvents(...EVENTS)
  fake.answerNull(
    ...LOG_COMMANDS,
    'broadcast_playing_update',
    'broadcast_recording_status',
    'broadcast_save_result',
    'broadcast_overlay_config',
    'broadcast_decks_config',
    'broadcast_deck_candidates',
  )
  fake.answer('get_ws_status', { ready: false, port: 9876, connected_clients: 0 })
  fake.answer('get_font_base64', 'data:font/ttf;base64,AAAA')
  fetches = []
  vi.stubGlobal('fetch', async (address: string) => {
    fetches.push(address)
    return new Response(PNG, { status: 200, headers: { 'content-type': 'image/png' } })
  })
  setActivePinia(createPinia())
  remote = await import('@/session/remoteEvents')
  remoteConfig = await import('@/session/remoteEvents/configWatchers')
  notices = await import('@/session/notices')
  const { announcements } = await import('@/composables/useAnnouncer')
  heard = () => announcements.value.map((line) => line.text)
  const { i18n } = await import('@/i18n')
  t = (key, params = {}) => i18n.global.t(key, params)
  session = (await import('@/stores/playlist')).usePlaylistStore()
  config = (await import('@/stores/config')).useConfigStore()
  server = (await import('@/stores/overlayServer')).useOverlayServerStore()
  config.loadConfig(sampleConfig())
  bridge = remote.useRemoteEvents()
  await bridge.setupListeners()
  fake.invocations.length = 0
  fake.log.length = 0
})

// The bridge's watchers and their timers end with the test: a late one would send into the next.
afterEach(() => {
  bridge?.cleanup()
  fake.assertNoSurprises()
  fake.uninstall()
})

describe('set-up', () => {
  it('subscribes to the twelve events in order before asking the status, and takes a ready answer', async () => {
    fake.answer('get_ws_status', { ready: true, port: 9877, connected_clients: 2 })
    const bridge = remote.useRemoteEvents()
    await bridge.setupListeners()
    expect(fake.log).toEqual([...EVENTS.map((name) => 'listen ' + name), 'invoke get_ws_status'])
    expect(serverStatus()).toEqual({ clientCount: 2, port: 9877, serverReady: true })
    bridge.cleanup()
    expect(EVENTS.map((name) => fake.listenerCount(name))).toEqual(EVENTS.map(() => 1))
  })

  it('goes on when the status cannot be had, and stays offline', async () => {
    fake.reject('get_ws_status', 'no server')
    await remote.useRemoteEvents().setupListeners()
    expect(serverStatus()).toEqual({ clientCount: 0, port: 9876, serverReady: false })
  })

  it('follows the server status and client counts, ignoring payloads without their numbers', async () => {
    await emit('ws:server-status', { connected_clients: 1, port: 9878 })
    await emit('ws:client-disconnected', { client_count: 0 })
    await emit('ws:client-disconnected', { client_count: 'many' })
    await emit('ws:client-disconnected', null)
    expect(serverStatus()).toEqual({ clientCount: 0, port: 9878, serverReady: true })
    expect(sent()).toEqual([])
  })
})

describe('remote plays', () => {
  const tracks = () => [
    sampleTrack({ id: 'a', order: 2, playHistory: [{ startedAt: '2026-03-01T20:00:00.000Z', endedAt: '2026-03-01T20:01:00.000Z' }] }),
    sampleTrack({ id: 'b', order: 1 }),
    sampleTrack({ id: 'c', order: 3, deckId: 'deck-2' }),
  ]

  it('toggles, plays and stops through the session, each change sent once', async () => {
    await withTracks(tracks())
    await emit('ws:toggle-deck', { deck_id: 'deck-1' })
    await emit('ws:play-track', { track_id: 'c' })
    await emit('ws:play-track', { track_id: 'c' })
    await emit('ws:stop-deck', { deck_id: 'deck-1' })
    await emit('ws:stop-deck', { deck_id: 'deck-1' })
    expect(sent()).toEqual(['playing b', 'playing b,c', 'playing c'])
  })

  it('stops only the first playing track of a deck by order', async () => {
    await withTracks(tracks().map((track) => ({ ...track, isPlaying: true })))
    await emit('ws:stop-deck', { deck_id: 'deck-1' })
    expect(session.playingTracks.map((track) => track.id)).toEqual(['a', 'c'])
  })

  it.each([
    ['ws:toggle-deck', { deck_id: 7 }],
    ['ws:toggle-deck', {}],
    ['ws:play-track', { track_id: 'ghost' }],
    ['ws:play-track', null],
    ['ws:stop-deck', { deck: 'deck-1' }],
    ['ws:get-deck-candidates', { deck_id: null }],
  ])('%s with %j changes nothing and sends nothing', async (name, payload) => {
    await withTracks(tracks())
    const before = JSON.stringify(session.playlist)
    await emit(name, payload)
    expect(JSON.stringify(session.playlist)).toBe(before)
    expect(session.isDirty).toBe(false)
    expect(sent()).toEqual([])
  })

  it('answers deck candidates, and three nulls for an unknown deck', async () => {
    await withTracks(tracks())
    await emit('ws:get-deck-candidates', { deck_id: 'deck-1' })
    await emit('ws:get-deck-candidates', { deck_id: 'nope' })
    expect(argsOf('broadcast_deck_candidates')).toEqual([
      {
        candidates: {
          deckId: 'deck-1',
          lastPlayed: { id: 'a', title: 'Night Drive', artist: 'The Low Tide', image: null },
          nextUnplayed: { id: 'b', title: 'Night Drive', artist: 'The Low Tide', image: null },
          currentlyPlaying: null,
        },
      },
      { candidates: { deckId: 'nope', lastPlayed: null, nextUnplayed: null, currentlyPlaying: null } },
    ])
  })
})

describe('remote recording', () => {
  it('resets the session: empty list from the session, then again, then the stopped status', async () => {
    await withTracks([sampleTrack({ id: 'a', isPlaying: true, playHistory: [{ startedAt: '2026-03-01T20:00:00.000Z' }] })])
    await emit('ws:reset-session', {})
    expect(sent()).toEqual(['playing ', 'playing ', 'recording false'])
    expect(session.hasPlayHistory).toBe(false)
  })

  it('starts a running recording over, without asking', async () => {
    await withTracks([sampleTrack({ id: 'a' })])
    await emit('ws:start-recording', {})
    await emit('ws:play-track', { track_id: 'a' })
    const firstStart = session.recordingStartTime
    await emit('ws:start-recording', {})
    expect(sent()).toEqual(['recording true', 'playing ', 'playing a', 'playing ', 'recording true', 'playing '])
    expect(session.hasPlayHistory).toBe(false)
    expect(session.recordingStartTime).not.toBeNull()
    expect(session.recordingStartTime! >= firstStart!).toBe(true)
  })

  it('stops only a running recording, ending its plays', async () => {
    await withTracks([sampleTrack({ id: 'a', isPlaying: true, playHistory: [{ startedAt: '2026-03-01T20:00:00.000Z' }] })])
    await emit('ws:stop-recording', {})
    expect(sent()).toEqual([])
    expect(session.playingTracks).toHaveLength(1)
    session.startRecording()
    await emit('ws:play-track', { track_id: 'a' })
    fake.invocations.length = 0
    await emit('ws:stop-recording', {})
    expect(sent()).toEqual(['playing ', 'recording false', 'playing '])
    expect(session.isRecording).toBe(false)
    expect(session.recordingEndTime).not.toBeNull()
    expect(session.playlist.tracks[0]!.playHistory[0]!.endedAt).toBe(new Date(session.recordingEndTime!).toISOString())
  })

  it('skips the second broadcast when the first fails', async () => {
    fake.reject('broadcast_recording_status', 'gone')
    await emit('ws:start-recording', {})
    expect(sent()).toEqual(['recording true'])
  })
})

describe('remote save', () => {
  it('refuses without a file path and changes nothing', async () => {
    session.setMixName('unsaved')
    await emit('ws:save-playlist', {})
    expect(sent()).toEqual(['save false No file path'])
    expect(session.isDirty).toBe(true)
  })

  it('saves the prepared playlist to the current path, clears the autosave, then reports success', async () => {
    fake.answer('save_playlist', null)
    fake.answer('delete_autosave', null)
    await withTracks([sampleTrack()])
    session.setMixName('remote')
    await emit('ws:save-playlist', {})
    expect(sent()).toEqual(['save_playlist', 'save true null', 'delete_autosave'])
    expect(argsOf('save_playlist')[0]).toMatchObject({
      path: '/sets/friday.json',
      playlist: { name: 'remote', version: '0.7.0', decks: config.decks },
    })
    expect(session.isDirty).toBe(false)
  })

  it('reports the command error text and leaves the session unsaved', async () => {
    fake.reject('save_playlist', 'Permission denied (os error 13)')
    await withTracks([sampleTrack()])
    session.setMixName('remote')
    await emit('ws:save-playlist', {})
    expect(sent()).toEqual(['save_playlist', 'save false Permission denied (os error 13)'])
    expect(session.isDirty).toBe(true)
  })
})

describe('a remote save in the window', () => {
  const shown = () => notices.notices.value.map(({ kind, text, params }) => ({ kind, text, params }))

  it.each<[string, (shell: FakeShell) => void, string | null, string[], { text: string; params: Record<string, string> } | null]>([
    ['saved', (shell) => shell.answerNull('save_playlist', 'delete_autosave'), '/sets/friday.json', ['save true null'], null],
    [
      'refused by the back end',
      (shell) => shell.reject('save_playlist', 'playlist too large to read back'),
      '/sets/friday.json',
      ['save false playlist too large to read back'],
      { text: 'playlist.remoteSaveFailed', params: { error: 'playlist too large to read back' } },
    ],
    ['without a file', () => {}, null, ['save false No file path'], { text: 'playlist.remoteSaveNoPath', params: {} }],
    [
      'saved, its result not broadcast',
      (shell) => {
        shell.answerNull('save_playlist', 'delete_autosave')
        shell.reject('broadcast_save_result', 'no server')
      },
      '/sets/friday.json',
      ['save true null'],
      null,
    ],
  ])('is shown and said when %s', async (_case, answer, path, results, notice) => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    session.loadPlaylist(samplePlaylist({ tracks: [sampleTrack()] }), path)
    session.setMixName('remote')
    await settle()
    fake.invocations.length = 0
    answer(fake)
    await emit('ws:save-playlist', {})
    expect(sent().filter((line) => line.startsWith('save '))).toEqual(results)
    expect(shown()).toEqual(notice === null ? [] : [{ kind: 'remote-save', ...notice }])
    expect(heard()).toEqual([notice === null ? t('playlist.saved') : t(notice.text, notice.params)])
    expect(session.isDirty).toBe(notice !== null)
  })

  it('takes its failure back once a later remote save works', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    await withTracks([sampleTrack()])
    session.setMixName('remote')
    fake.reject('save_playlist', 'Permission denied (os error 13)')
    await emit('ws:save-playlist', {})
    expect(shown()).toHaveLength(1)
    fake.answerNull('save_playlist', 'delete_autosave')
    await emit('ws:save-playlist', {})
    expect(shown()).toEqual([])
    expect(heard()).toEqual([t('playlist.saved')])
  })
})

describe('what a remote control did, told in the window', () => {
  const shown = () => notices.notices.value.map(({ kind, text, params }) => ({ kind, text, params }))

  it('tells a remote reset in one notice, and one Undo puts the plays and the playing track back', async () => {
    const play = { startedAt: '2026-03-01T20:00:00.000Z' }
    await withTracks([sampleTrack({ id: 'a', isPlaying: true, playHistory: [play] }), sampleTrack({ id: 'b' })])
    await emit('ws:reset-session', {})
    expect(shown()).toEqual([{ kind: 'remote-reset', text: 'remote.sessionReset', params: {} }])
    expect(heard()).toEqual([t('remote.sessionReset')])
    expect(session.hasPlayHistory).toBe(false)
    fake.invocations.length = 0
    session.undo()
    await settle()
    expect(session.playlist.tracks.map((track) => [track.isPlaying, track.playHistory])).toEqual([
      [true, [play]],
      [false, []],
    ])
    expect(sent()).toEqual(['playing a'])
    await emit('ws:reset-session', {})
    expect(shown()).toHaveLength(1)
  })

  // A bridge set up afresh asks the status once.
  async function askedStatus(status: { ready: boolean; port: number; connected_clients: number }): Promise<void> {
    fake.answer('get_ws_status', status)
    const second = remote.useRemoteEvents()
    await second.setupListeners()
    second.cleanup()
  }

  // The sample settings name port 9900, which the server never tries: only its own first port counts.
  it.each<[string, () => Promise<void>, string | null]>([
    ['ready on the usual port', async () => emit('ws:server-status', { connected_clients: 0, port: 9876 }), null],
    ['ready on the next port', async () => emit('ws:server-status', { connected_clients: 0, port: 9877 }), 'http://localhost:9877/trvl'],
    [
      'on the last port, reported by the status and again by the event',
      async () => {
        await askedStatus({ ready: true, port: 9878, connected_clients: 0 })
        await emit('ws:server-status', { connected_clients: 0, port: 9878 })
      },
      'http://localhost:9878/trvl',
    ],
    ['not ready yet', async () => askedStatus({ ready: false, port: 9877, connected_clients: 0 }), null],
  ])('tells the address to use when the server is %s', async (_case, report, address) => {
    await report()
    const notice = address === null ? [] : [{ kind: 'overlay-port', text: 'remote.portMoved', params: { address } }]
    expect(shown()).toEqual(notice)
    expect(heard()).toEqual(address === null ? [] : [t('remote.portMoved', { address })])
  })
})

describe('overlay configuration', () => {
  const customStyle = () =>
    sampleConfig({ overlay: { ...sampleConfig().overlay, fontFamily: 'custom:Title-Font.ttf', titleFontFamily: 'custom:Title-Font.ttf' } })

  it('greets a new client with the style and its custom fonts, each read once, then the recording status and the playing tracks', async () => {
    fake.answer('get_font_base64', 'data:font/ttf;base64,AAAA')
    config.loadConfig(customStyle())
    await settle()
    expect(argsOf('get_font_base64')).toEqual([{ filename: 'Title-Font.ttf' }])
    fake.invocations.length = 0
    await emit('ws:client-connected', { client_count: 3 })
    expect(server.clientCount).toBe(3)
    expect(sent()).toEqual(['config', 'recording false', 'playing '])
    const payload = (argsOf('broadcast_overlay_config')[0] as { payload: Record<string, unknown> }).payload
    expect(payload).toMatchObject({
      fontFamily: 'custom:Title-Font.ttf',
      fontSize: 20,
      customFonts: { 'Title-Font.ttf': 'data:font/ttf;base64,AAAA' },
    })
  })

  it('leaves out a custom font whose file is gone', async () => {
    fake.reject('get_font_base64', 'No such file')
    config.loadConfig(customStyle())
    await settle()
    expect((argsOf('broadcast_overlay_config').at(-1) as { payload: { customFonts: object } }).payload.customFonts).toEqual({})
  })

  it('reads each custom font once for every client and style step, and anew once the fonts change', async () => {
    const reads = () => argsOf('get_font_base64').map((args) => (args as { filename: string }).filename)
    const sentFonts = () =>
      argsOf('broadcast_overlay_config').map((args) => Object.keys((args as { payload: { customFonts: object } }).payload.customFonts))
    config.loadConfig(customStyle())
    await settle()
    for (const count of [1, 2, 3]) await emit('ws:client-connected', { client_count: count })
    config.updateOverlay({ fontSize: 30 })
    await settle()
    config.updateOverlay({ artistFontFamily: 'custom:Artist.otf' })
    await settle()
    expect(reads()).toEqual(['Title-Font.ttf', 'Artist.otf'])
    expect(sentFonts()).toEqual([...Array(5).fill(['Title-Font.ttf']), ['Title-Font.ttf', 'Artist.otf']])

    // Imported again over the same file name: read anew at the next message.
    fake.answer('import_font', { name: 'Title-Font', filename: 'Title-Font.ttf' })
    await config.importFont('/home/dj/Title-Font.ttf')
    await settle()
    await emit('ws:client-connected', { client_count: 4 })
    expect(reads()).toEqual(['Title-Font.ttf', 'Artist.otf', 'Title-Font.ttf', 'Artist.otf'])
  })

  it('reads a font again at the next message when its read failed', async () => {
    fake.reject('get_font_base64', 'busy')
    config.loadConfig(customStyle())
    await settle()
    fake.answer('get_font_base64', 'data:font/ttf;base64,AAAA')
    await emit('ws:client-connected', { client_count: 1 })
    expect(argsOf('get_font_base64')).toHaveLength(2)
    expect((argsOf('broadcast_overlay_config').at(-1) as { payload: { customFonts: object } }).payload.customFonts).toEqual({
      'Title-Font.ttf': 'data:font/ttf;base64,AAAA',
    })
  })

  it('still sends the recording status and the playing tracks when the style could not be sent', async () => {
    fake.reject('broadcast_overlay_config', 'gone')
    await emit('ws:client-connected', { client_count: 1 })
    expect(sent()).toEqual(['config', 'recording false', 'playing '])
  })

  it('shows a client that connects mid-set the tracks playing now, after the style and the status', async () => {
    const playing = { isPlaying: true, playHistory: [{ startedAt: '2026-03-01T20:00:00.000Z' }] }
    await withTracks([
      sampleTrack({ id: 'a', order: 1, ...playing }),
      sampleTrack({ id: 'b', order: 2 }),
      sampleTrack({ id: 'c', order: 3, deckId: 'deck-2', ...playing }),
    ])
    await emit('ws:client-connected', { client_count: 2 })
    expect(sent()).toEqual(['config', 'recording false', 'playing a,c'])
  })

  it("sends the greeting's list through the session's sender, so a newer list is never overtaken", async () => {
    await withTracks([sampleTrack({ id: 'a', order: 1 }), sampleTrack({ id: 'b', order: 2, deckId: 'deck-2' })])
    const onItsWay = fake.hold('broadcast_playing_update')
    session.startPlaying('a')
    await settle()
    await emit('ws:client-connected', { client_count: 2 })
    session.startPlaying('b')
    fake.answer('broadcast_playing_update', null)
    onItsWay.resolve(null)
    await settle()
    // The greeting's list and the newer one waited behind the first and left as one, the newest.
    expect(sent()).toEqual(['playing a', 'config', 'recording false', 'playing a,b'])
  })

  it('still greets when the playing tracks could not be sent', async () => {
    fake.reject('broadcast_playing_update', 'gone')
    await emit('ws:client-connected', { client_count: 1 })
    expect(sent()).toEqual(['config', 'recording false', 'playing '])
  })

  it('sends deck pictures as data URLs, fetching each picture once and no picture for a refused answer', async () => {
    config.setDecks([
      { id: 'd1', name: 'One', type: 'vinyl', order: 2 },
      { id: 'd2', name: 'Two', type: 'vinyl', order: 1 },
      { id: 'd3', name: 'Three', type: 'cd', order: 3 },
    ])
    vi.stubGlobal('fetch', async (address: string) => {
      fetches.push(address)
      return address.includes('cd')
        ? new Response('<!doctype html>', { status: 200, headers: { 'content-type': 'text/html' } })
        : new Response(PNG, { status: 200, headers: { 'content-type': 'image/png' } })
    })
    await settle()
    fake.invocations.length = 0
    await emit('ws:get-decks-config', {})
    await emit('ws:get-decks-config', {})
    const [first] = argsOf('broadcast_decks_config') as { decks: unknown[] }[]
    expect(first!.decks).toEqual([
      { id: 'd1', name: 'One', type: 'vinyl', image: 'data:image/png;base64,iVBORw==' },
      { id: 'd2', name: 'Two', type: 'vinyl', image: 'data:image/png;base64,iVBORw==' },
      { id: 'd3', name: 'Three', type: 'cd', image: null },
    ])
    expect(fetches.filter((address) => address.includes('vinyl'))).toHaveLength(1)
    expect(fetches.filter((address) => address.includes('cd'))).toHaveLength(3)
  })

  it('sends deck and style changes made after set-up, once per change', async () => {
    config.setDecks([{ id: 'd1', name: 'One', type: 'controller', order: 1 }])
    await settle()
    config.updateOverlay({ fontSize: 30, textColor: '#eeeeee' })
    await settle()
    expect(sent()).toEqual(['decks', 'config'])
  })
})

describe('edits of what plays', () => {
  // The window's edits of a playing track or of its deck: each reaches the overlay once the edits
  // pause, as the list with the edited field.
  type Edit = [string, () => void, Partial<Record<'title' | 'artist' | 'image' | 'deckName' | 'qrCodeUrl', string | null>>]
  const edits: Edit[] = [
    ['title typed in three steps', () => ['N', 'Ni', 'Nice'].forEach((title) => session.updateTrack('a', { title })), { title: 'Nice' }],
    ['artist', () => session.updateTrack('a', { artist: 'Mira Sol' }), { artist: 'Mira Sol' }],
    [
      'picture',
      () => session.updateTrack('a', { imageUrl: 'https://pictures.example/a.png' }),
      { image: 'https://pictures.example/a.png' },
    ],
    ['link', () => session.updateTrack('a', { trackUrl: 'https://music.example/a' }), { qrCodeUrl: 'https://music.example/a' }],
    ['track moved to another deck', () => session.updateTrack('a', { deckId: 'deck-2' }), { deckName: 'CDJ' }],
  ]

  beforeEach(() => {
    vi.useFakeTimers()
  })

  afterEach(() => {
    vi.useRealTimers()
  })

  async function playingA(): Promise<void> {
    await withTracks([sampleTrack({ id: 'a', order: 1, isPlaying: true }), sampleTrack({ id: 'b', order: 2 })])
    // The session's own list, as a start of play sends it.
    await session.broadcastPlaying()
    fake.invocations.length = 0
  }

  async function pause(ms = remoteConfig.PLAYING_EDIT_PAUSE_MS): Promise<void> {
    await settle()
    vi.advanceTimersByTime(ms)
    await settle()
  }

  const playingLists = () => (argsOf('broadcast_playing_update') as { tracks: Record<string, unknown>[] }[]).map((call) => call.tracks)

  it.each(edits)('%s: sent once the edits pause, then undone and redone', async (_, edit, fields) => {
    await playingA()
    const before = playingLists().length
    edit()
    await pause(remoteConfig.PLAYING_EDIT_PAUSE_MS - 50)
    expect(playingLists()).toHaveLength(before)
    await pause(50)
    expect(playingLists()).toEqual([[expect.objectContaining({ id: 'a', ...fields })]])
    const edited = playingLists()[0]![0]!

    session.undo()
    await pause()
    expect(playingLists()).toHaveLength(2)
    expect(playingLists()[1]![0]).not.toEqual(edited)
    session.redo()
    await pause()
    expect(playingLists()).toEqual([[edited], [expect.objectContaining({ id: 'a' })], [edited]])
  })

  it("names a playing track's deck anew right after the decks when the deck is renamed", async () => {
    await playingA()
    config.updateDeck('deck-1', { name: 'Technics SL' })
    await settle()
    expect(sent()).toEqual(['decks', 'playing a'])
    expect(playingLists()).toEqual([[expect.objectContaining({ id: 'a', deckName: 'Technics SL' })]])
    config.updateDeck('deck-1', { name: 'Vinyl 1' })
    await pause()
    expect(sent()).toEqual(['decks', 'playing a', 'decks', 'playing a'])
    expect(playingLists()[1]).toEqual([expect.objectContaining({ id: 'a', deckName: 'Vinyl 1' })])
  })

  it('sends nothing for edits the overlay does not show', async () => {
    await playingA()
    session.updateTrack('b', { title: 'Not playing' })
    config.updateDeck('deck-1', { type: 'cd' })
    config.updateDeck('deck-2', { name: 'No track of it plays' })
    session.setMixName('Saturday')
    await pause()
    expect(sent().filter((line) => line.startsWith('playing'))).toEqual([])
  })

  it('an edit put back before the pause sends nothing', async () => {
    await playingA()
    session.updateTrack('a', { title: 'Typo' })
    session.updateTrack('a', { title: 'Night Drive' })
    await pause()
    expect(playingLists()).toEqual([])
  })
})

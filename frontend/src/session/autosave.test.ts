import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { useConfigStore } from '@/stores/config'
import { usePlaylistStore } from '@/stores/playlist'
import { installFakeShell, type FakeShell, LOG_COMMANDS } from '@/testing/fakeShell'
import { SLICE_CHARS } from '@/services/autosaveText'
import { sampleConfig, samplePlaylist, sampleTrack } from '@/testing/fixtures'
import type { Playlist } from '@/types/records'
import { announce, announcements } from '@/composables/useAnnouncer'
import { i18n } from '@/i18n'
import { createAutosaveController, LIVE_DELAY_MS, type AutosaveController } from './autosave'
import { notices, withdraw } from './notices'

const T0 = Date.UTC(2026, 2, 1, 10, 0, 0)
let fake: FakeShell
let autosave: AutosaveController
// What each autosave carried at the moment of the call, as the shell would have serialised it.
let written: { playlist: Playlist; originalPath: string | null }[]

async function settle(): Promise<void> {
  for (let i = 0; i < 30; i++) await Promise.resolve()
}

const calls = (...names: string[]) => fake.invocations.filter((call) => names.includes(call.name))
const writes = () => written
const infos = () => calls('log_info', 'log_error', 'log_warning').map((call) => (call.args as { message: string }).message)

function start(interval: number) {
  useConfigStore().loadConfig(sampleConfig({ autoSaveInterval: interval }))
  const session = usePlaylistStore()
  autosave.initAutosave()
  return session
}

beforeEach(() => {
  vi.useFakeTimers({ now: T0 })
  fake = installFakeShell()
  fake.answerNull(...LOG_COMMANDS, 'broadcast_playing_update', 'save_autosave', 'delete_autosave', 'set_close_guard', 'close_ready')
  fake.allowEvents('app:close-requested')
  written = []
  const invoke = fake.bridge.invoke.bind(fake.bridge)
  fake.bridge.invoke = (name, args) => {
    if (name === 'save_autosave') written.push(JSON.parse(JSON.stringify(args)))
    return invoke(name, args)
  }
  setActivePinia(createPinia())
  autosave = createAutosaveController()
})

afterEach(() => {
  autosave.disposeAutosave()
  fake.assertNoSurprises()
  fake.uninstall()
  vi.useRealTimers()
})

describe('autosave timing', () => {
  it('writes the first change at once, later ones at the next tick, and never a clean session', async () => {
    const session = start(30)
    session.setMixName('one')
    await settle()
    expect(writes()).toHaveLength(1)
    session.setMixName('two')
    await settle()
    expect(writes()).toHaveLength(1)
    await vi.advanceTimersByTimeAsync(30_000)
    expect(writes().map((write) => write.playlist.name)).toEqual(['one', 'two'])
    expect(autosave.lastAutosaveTime.value).toBe(T0 + 30_000)
    session.markSaved('/sets/a.json')
    await vi.advanceTimersByTimeAsync(120_000)
    expect(writes()).toHaveLength(2)
    expect(infos()).toEqual([
      'Autosave timer started (every 30s)',
      'Autosave system initialized',
      'Autosave completed',
      'Autosave completed',
    ])
  })

  it('writes the session with the decks as configured now, and a null path for a session never saved', async () => {
    const session = start(30)
    session.loadPlaylist(samplePlaylist())
    const config = useConfigStore()
    config.updateDeck(config.decks[0]!.id, { name: 'Technics SL' })
    session.addTrack('deck-1')
    await settle()
    const [write] = writes()
    expect(write!.originalPath).toBeNull()
    expect(write!.playlist.decks![0]!.name).toBe('Technics SL')
    expect(write!.playlist).toEqual({
      ...JSON.parse(JSON.stringify(session.playlist)),
      decks: JSON.parse(JSON.stringify(config.decks)),
      updatedAt: expect.any(String),
    })
  })

  it('writes plays, the recording and timeline edits within the live delay, coalesced; other edits wait for the tick', async () => {
    usePlaylistStore().loadPlaylist(samplePlaylist())
    const session = start(30)
    session.startRecording()
    await settle()
    expect(writes()).toHaveLength(1)
    const plays = () => writes().map((write) => write.playlist.tracks.map((track) => track.playHistory.length))

    await vi.advanceTimersByTimeAsync(5000)
    session.startPlaying('track-1')
    await vi.advanceTimersByTimeAsync(LIVE_DELAY_MS / 2)
    session.toggleDeck('deck-2')
    await vi.advanceTimersByTimeAsync(LIVE_DELAY_MS / 2 - 1)
    expect(writes()).toHaveLength(1)
    await vi.advanceTimersByTimeAsync(1)
    expect(plays()).toEqual([
      [0, 0, 0],
      [1, 1, 0],
    ])

    session.setMixName('renamed')
    await vi.advanceTimersByTimeAsync(LIVE_DELAY_MS * 4)
    expect(writes()).toHaveLength(2)
    session.updateTrackTimestamps('track-1', 0, -10, 0)
    await vi.advanceTimersByTimeAsync(LIVE_DELAY_MS)
    expect(writes().at(-1)!.playlist.name).toBe('renamed')
    session.stopPlaying('track-1')
    session.requestStopRecording()
    session.confirmStopRecording()
    await vi.advanceTimersByTimeAsync(LIVE_DELAY_MS)
    expect(writes()).toHaveLength(4)
    expect(writes().at(-1)!.playlist.recordingEndTime).toBe(Date.now() - LIVE_DELAY_MS)
  })

  it.each([0, -5])('writes nothing with the interval at %s', async (interval) => {
    const session = start(interval)
    session.setMixName('x')
    await vi.advanceTimersByTimeAsync(300_000)
    expect(writes()).toEqual([])
    expect(infos()).toEqual(['Autosave system initialized'])
  })

  it('first writes a session already unsaved at start at the first tick, and follows interval changes', async () => {
    useConfigStore().loadConfig(sampleConfig({ autoSaveInterval: 10 }))
    usePlaylistStore().setMixName('before')
    autosave.initAutosave()
    await settle()
    expect(writes()).toEqual([])
    await vi.advanceTimersByTimeAsync(10_000)
    expect(writes()).toHaveLength(1)
    useConfigStore().loadConfig(sampleConfig({ autoSaveInterval: 60 }))
    await vi.advanceTimersByTimeAsync(50_000)
    expect(writes()).toHaveLength(1)
    await vi.advanceTimersByTimeAsync(10_000)
    expect(writes()).toHaveLength(2)
  })

  it('logs a failed write and tries again at the next tick', async () => {
    fake.reject('save_autosave', 'disk full')
    const session = start(30)
    session.setMixName('x')
    await settle()
    expect(autosave.lastAutosaveTime.value).toBeNull()
    expect(calls('log_error').map((call) => call.args)).toEqual([
      { category: 'AUTOSAVE', message: 'Autosave failed', details: 'disk full' },
    ])
    fake.answer('save_autosave', null)
    await vi.advanceTimersByTimeAsync(30_000)
    expect(autosave.lastAutosaveTime.value).toBe(T0 + 30_000)
  })
})

describe('a set with pictures', () => {
  it('is written in slices the first time, giving the thread back, and at once after that', async () => {
    const pictures = [1, 2, 3, 4].map((seed) => `data:image/png;base64,${String(seed).padEnd(SLICE_CHARS / 2 + 1, 'A')}`)
    const tracks = pictures.map((imageBase64, i) => sampleTrack({ id: `t${i}`, order: i + 1, imageBase64 }))
    usePlaylistStore().loadPlaylist(samplePlaylist({ tracks }))
    const session = start(30)
    session.setMixName('one')
    await settle()
    expect(writes()).toEqual([])
    await vi.advanceTimersByTimeAsync(0)
    session.setMixName('two')
    await autosave.performAutosave()
    expect(writes().map((write) => write.playlist.name)).toEqual(['one', 'two'])
    expect(writes()[1]!.playlist.tracks.map((track) => track.imageBase64)).toEqual(pictures)
  })
})

describe('a failing autosave in the window', () => {
  beforeEach(() => {
    for (const kind of ['autosave-failing', 'autosave-working'] as const) withdraw(kind)
  })
  const shown = () => notices.value.map(({ kind, params }) => ({ kind, ...params }))
  const heard = () => announcements.value.map((line) => line.text)
  async function tick(): Promise<string[]> {
    announce('tick')
    await settle()
    await vi.advanceTimersByTimeAsync(30_000)
    return heard()
  }

  it('is told once per run of failures, even when closed meanwhile, and again when it works', async () => {
    fake.reject('save_autosave', 'playlist too large to read back')
    const session = start(30)
    session.setMixName('x')
    await settle()
    expect(shown()).toEqual([{ kind: 'autosave-failing', error: 'playlist too large to read back' }])
    expect(heard()).toEqual([i18n.global.t('autosave.failing', { error: 'playlist too large to read back' })])
    expect(await tick()).toEqual(['tick'])
    withdraw('autosave-failing')
    expect(await tick()).toEqual(['tick'])
    expect(shown()).toEqual([])

    fake.answer('save_autosave', null)
    expect(await tick()).toEqual([i18n.global.t('autosave.worksAgain')])
    expect(shown()).toEqual([{ kind: 'autosave-working' }])
    session.setMixName('y')
    expect(await tick()).toEqual(['tick'])

    fake.reject('save_autosave', 'No space left on device (os error 28)')
    session.setMixName('z')
    await vi.advanceTimersByTimeAsync(30_000)
    expect(shown()).toEqual([{ kind: 'autosave-failing', error: 'No space left on device (os error 28)' }])
    expect(calls('log_error')).toHaveLength(4)
  })

  it('is withdrawn once a save put the set on disk, and told again when a later change fails too', async () => {
    fake.reject('save_autosave', 'disk full')
    const session = start(30)
    session.setMixName('x')
    await settle()
    expect(shown()).toEqual([{ kind: 'autosave-failing', error: 'disk full' }])
    session.markSaved('/sets/a.json', session.beginSave())
    await autosave.clearAutosave()
    expect(shown()).toEqual([])
    session.setMixName('y')
    await settle()
    expect(shown()).toEqual([{ kind: 'autosave-failing', error: 'disk full' }])
    withdraw('autosave-failing')
  })
})

describe('autosave ordering', () => {
  it('never starts a write while another runs, and the waiting write carries the latest state', async () => {
    const first = fake.hold('save_autosave')
    const session = start(1)
    session.setMixName('one')
    await settle()
    session.setMixName('two')
    await vi.advanceTimersByTimeAsync(3000)
    expect(writes()).toHaveLength(1)
    fake.answer('save_autosave', null)
    session.setMixName('three')
    first.resolve(null)
    await settle()
    expect(writes().map((write) => write.playlist.name)).toEqual(['one', 'three'])
  })

  it('deletes only after a write that began before the save, so no stale copy is left', async () => {
    const running = fake.hold('save_autosave')
    const session = start(30)
    session.setMixName('one')
    await settle()
    session.markSaved('/sets/a.json', session.beginSave())
    const cleared = autosave.clearAutosave()
    await settle()
    expect(fake.log.filter((line) => line.includes('autosave'))).toEqual(['invoke save_autosave'])
    running.resolve(null)
    await cleared
    expect(fake.log.filter((line) => line.includes('autosave'))).toEqual(['invoke save_autosave', 'invoke delete_autosave'])
    expect(autosave.lastAutosaveTime.value).toBeNull()
  })

  it('writes again at once when the session changed while it was being saved', async () => {
    const session = start(30)
    session.setMixName('one')
    await settle()
    const revision = session.beginSave()
    session.setMixName('two')
    session.markSaved('/sets/a.json', revision)
    await autosave.clearAutosave()
    expect(fake.log.filter((line) => line.includes('autosave'))).toEqual([
      'invoke save_autosave',
      'invoke delete_autosave',
      'invoke save_autosave',
    ])
    expect(writes().at(-1)).toMatchObject({ originalPath: '/sets/a.json', playlist: { name: 'two' } })
  })

  it('logs a failed delete as a warning', async () => {
    fake.reject('delete_autosave', 'busy')
    start(30)
    await autosave.clearAutosave()
    expect(calls('log_warning').map((call) => call.args)).toEqual([
      { category: 'AUTOSAVE', message: 'Failed to clear autosave', details: 'busy' },
    ])
  })
})

describe('closing the window', () => {
  const guards = () => calls('set_close_guard').map((call) => (call.args as { active: boolean }).active)

  it('guards the close while the session is unsaved', async () => {
    const session = start(30)
    await settle()
    session.setMixName('x')
    await settle()
    session.markSaved('/sets/a.json')
    await settle()
    expect(guards()).toEqual([false, true, false])
  })

  it('writes the last changes, after any running write, and only then says it is ready', async () => {
    const running = fake.hold('save_autosave')
    const session = start(30)
    session.setMixName('one')
    await settle()
    fake.answer('save_autosave', null)
    session.setMixName('last')
    fake.emit('app:close-requested', {})
    await settle()
    expect(calls('close_ready')).toHaveLength(0)
    running.resolve(null)
    await settle()
    expect(fake.log.filter((line) => /autosave|close_ready/.test(line))).toEqual([
      'invoke save_autosave',
      'invoke save_autosave',
      'invoke close_ready',
    ])
    expect(writes().at(-1)!.playlist.name).toBe('last')
  })

  it('protects a recovered session from the start', async () => {
    usePlaylistStore().recoverPlaylist(samplePlaylist(), '/sets/a.json')
    start(30)
    await settle()
    expect(guards()).toEqual([true])
  })
})

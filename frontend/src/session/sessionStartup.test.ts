import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { WS_EVENT_NAMES } from '@/testing/wsEvents'
import { usePlaylistStore } from '@/stores/playlist'
import { installFakeShell, type FakeShell, LOG_COMMANDS } from '@/testing/fakeShell'
import { samplePlaylist } from '@/testing/fixtures'
import { announce, announcements } from '@/composables/useAnnouncer'
import { i18n } from '@/i18n'
import { useAutosave } from './autosave'
import { notices, withdraw } from './notices'
import { startRemoteBridge, startSession } from './sessionStartup'

let fake: FakeShell
let cleanup: () => void = () => {}

const messages = (name: string) => fake.invocations.filter((call) => call.name === name).map((call) => call.args)

async function settle(): Promise<void> {
  for (let i = 0; i < 30; i++) await Promise.resolve()
}

beforeEach(() => {
  vi.useFakeTimers()
  fake = installFakeShell()
  fake.answerNull(...LOG_COMMANDS, 'set_close_guard', 'delete_autosave', 'broadcast_playing_update')
  fake.answer('get_ws_status', { ready: false, port: 9876, connected_clients: 0 })
  fake.allowEvents(...WS_EVENT_NAMES, 'app:close-requested')
  setActivePinia(createPinia())
})

afterEach(() => {
  cleanup()
  useAutosave().disposeAutosave()
  fake.assertNoSurprises()
  fake.uninstall()
  vi.useRealTimers()
})

describe('startSession', () => {
  it('starts the autosave even when the autosave cannot be read, and logs a warning with why', async () => {
    const why = 'Failed to parse autosave: expected value at line 1 column 1; kept as autosave-unreadable-20261217T090411Z.json'
    fake.reject('load_autosave', why)
    await startSession()
    await settle()
    expect(messages('log_warning')).toEqual([{ category: 'AUTOSAVE', message: 'Failed to load autosave', details: why }])
    expect(messages('log_error')).toEqual([])
    expect(messages('log_info')).toContainEqual({ category: 'AUTOSAVE', message: 'Autosave system initialized', details: null })
  })

  // A damaged file was set aside under a new name; one that could not even be opened stays where
  // it is and is offered again. Either way the window says so once.
  it.each<[string, string, Record<string, string>]>([
    [
      'Failed to parse autosave: expected value at line 1 column 1; kept as autosave-unreadable-20261217T090411Z.json',
      'autosave.setAside',
      { name: 'autosave-unreadable-20261217T090411Z.json' },
    ],
    ['Failed to read autosave: Too many open files (os error 24)', 'autosave.keptInPlace', {}],
    [
      'Failed to parse autosave: expected value at line 1 column 1; it could not be set aside: Permission denied (os error 13)',
      'autosave.keptInPlace',
      {},
    ],
  ])('tells the DJ of an autosave that could not be read: %s', async (why, text, params) => {
    withdraw('autosave-unread')
    fake.reject('load_autosave', why)
    await startSession()
    await settle()
    expect(notices.value.map((notice) => [notice.kind, notice.text, notice.params])).toEqual([['autosave-unread', text, params]])
  })

  it.each([
    [true, true, '/sets/friday.json', 0],
    [false, false, null, 1],
  ])('recovery chosen %s: session unsaved %s, path %s, deletes %s', async (choice, dirty, path, deletes) => {
    fake.answer('load_autosave', { playlist: samplePlaylist(), originalPath: '/sets/friday.json', savedAt: '2026-03-01T20:10:00.5+00:00' })
    const ended = vi.fn()
    await startSession({ chooseRecovery: async () => choice, recoveryEnded: ended })
    const session = usePlaylistStore()
    expect([session.isDirty, session.currentFilePath]).toEqual([dirty, path])
    expect(messages('delete_autosave')).toHaveLength(deletes)
    expect(ended).toHaveBeenCalledOnce()
  })

  it('keeps asking, without starting the autosave, while the discarded file cannot be deleted', async () => {
    fake.answer('load_autosave', { playlist: samplePlaylist(), originalPath: null, savedAt: '2026-03-01T20:10:00+00:00' })
    fake.reject('delete_autosave', 'Permission denied (os error 13)')
    const answers: ((recover: boolean) => void)[] = []
    const ended = vi.fn()
    const started = startSession({ chooseRecovery: () => new Promise((resolve) => answers.push(resolve)), recoveryEnded: ended })
    await settle()
    answers[0]!(false)
    await settle()
    await settle()
    expect(answers).toHaveLength(2)
    expect(ended).not.toHaveBeenCalled()
    expect(messages('log_warning')).toContainEqual({
      category: 'AUTOSAVE',
      message: 'Failed to discard autosave',
      details: 'Permission denied (os error 13)',
    })
    expect(messages('log_info')).not.toContainEqual(expect.objectContaining({ message: 'Autosave system initialized' }))
    fake.answer('delete_autosave', null)
    answers[1]!(false)
    await started
    expect(messages('delete_autosave')).toHaveLength(2)
    expect(ended).toHaveBeenCalledOnce()
    expect(messages('log_info')).toContainEqual({ category: 'AUTOSAVE', message: 'Autosave system initialized', details: null })
  })
})

// An autosave the start could not read stays in place for the next start; this session must not
// write over it or delete it while it is there, and is protected again once the DJ moves it away.
describe('an autosave file left unread at start', () => {
  const UNREAD = 'Failed to read autosave: Permission denied (os error 13)'
  const autosaveCalls = () => fake.log.filter((line) => /autosave|close_ready/.test(line))

  async function startWith(outcome: { reject: string } | null) {
    withdraw('autosave-unread')
    if (outcome === null) fake.answer('load_autosave', null)
    else fake.reject('load_autosave', outcome.reject)
    fake.answerNull('save_autosave', 'close_ready')
    await startSession()
    await settle()
    return usePlaylistStore()
  }

  it.each<[string, string, { reject: string } | null]>([
    ['not opened', 'has_autosave', { reject: UNREAD }],
    [
      'damaged and not set aside',
      'has_autosave',
      { reject: 'Failed to parse autosave: expected value at line 1 column 1; it could not be set aside: Permission denied (os error 13)' },
    ],
    [
      'set aside',
      'save_autosave',
      { reject: 'Failed to parse autosave: expected value at line 1 column 1; kept as autosave-unreadable-20261217T090411Z.json' },
    ],
    ['missing', 'save_autosave', null],
  ])('an autosave %s: the first change calls only %s', async (_, first, outcome) => {
    fake.answer('has_autosave', true)
    const session = await startWith(outcome)
    session.setMixName('after the crash')
    await settle()
    expect(autosaveCalls().slice(1)).toEqual([`invoke ${first}`])
  })

  it('neither writes, nor deletes after a save, nor keeps the window open while the file is there', async () => {
    fake.answer('has_autosave', true)
    const session = await startWith({ reject: UNREAD })
    expect(notices.value.map((notice) => notice.text)).toEqual(['autosave.keptInPlace'])
    expect(i18n.global.t('autosave.keptInPlace', {}, { locale: 'en' })).toMatch(/this session is not autosaved: save it yourself\.$/)
    session.setMixName('one')
    await settle()
    await vi.advanceTimersByTimeAsync(120_000)
    session.markSaved('/sets/a.json', session.beginSave())
    await useAutosave().clearAutosave()
    session.setMixName('two')
    fake.emit('app:close-requested', {})
    await settle()
    expect(autosaveCalls().filter((line) => line !== 'invoke has_autosave')).toEqual(['invoke load_autosave', 'invoke close_ready'])
    expect(messages('has_autosave').length).toBeGreaterThanOrEqual(3)
  })

  it('takes a failing question for the file still being there', async () => {
    fake.reject('has_autosave', 'Too many open files (os error 24)')
    const session = await startWith({ reject: UNREAD })
    session.setMixName('one')
    await vi.advanceTimersByTimeAsync(60_000)
    expect(messages('save_autosave')).toEqual([])
    expect(messages('log_warning')).toContainEqual({
      category: 'AUTOSAVE',
      message: 'Failed to check autosave',
      details: 'Too many open files (os error 24)',
    })
  })

  it('resumes once the DJ has moved the file away, without offering it mid-session', async () => {
    fake.answer('has_autosave', true)
    const session = await startWith({ reject: UNREAD })
    session.setMixName('one')
    await settle()
    fake.answer('has_autosave', false)
    announce('tick')
    await settle()
    await vi.advanceTimersByTimeAsync(30_000)
    expect(messages('save_autosave')).toHaveLength(1)
    expect(messages('load_autosave')).toHaveLength(1)
    expect(notices.value.map((notice) => notice.kind)).toEqual(['autosave-working'])
    withdraw('autosave-working')
    expect(announcements.value.map((line) => line.text)).toEqual([i18n.global.t('autosave.worksAgain')])
    session.markSaved('/sets/a.json', session.beginSave())
    await useAutosave().clearAutosave()
    expect(messages('delete_autosave')).toHaveLength(1)
    expect(messages('has_autosave')).toHaveLength(2)
  })
})

describe('startRemoteBridge', () => {
  it('subscribes and asks the status at once, before anything else has answered', async () => {
    cleanup = startRemoteBridge()
    expect(fake.listenerCount('ws:toggle-deck')).toBe(1)
    await settle()
    expect(messages('get_ws_status')).toHaveLength(1)
    cleanup()
    cleanup = () => {}
    expect(fake.listenerCount('ws:toggle-deck')).toBe(0)
  })
})

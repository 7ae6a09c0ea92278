import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, type VueWrapper } from '@vue/test-utils'
import { createMemoryHistory, createRouter, type Router } from 'vue-router'
import { WS_EVENT_NAMES } from '@/testing/wsEvents'
import { useAutosave } from '@/session/autosave'
import { notices, withdraw } from '@/session/notices'
import { usePlaylistStore } from '@/stores/playlist'
import { installFakeShell, type FakeShell, LOG_COMMANDS } from '@/testing/fakeShell'
import { sampleConfig, samplePlaylist, sampleTrack } from '@/testing/fixtures'
import { freshPinia, mountView } from '@/testing/mountView'
import type { AutosaveData, Config } from '@/types/records'
import App from './App.vue'
import { routes } from './router'

const SAVED_AT = '2026-03-01T20:15:33.418+00:00'
let shell: FakeShell
let router: Router
let wrapper: VueWrapper | null = null

beforeEach(() => {
  shell = installFakeShell()
  shell.allowEvents(...WS_EVENT_NAMES, 'app:close-requested')
  shell.answerNull(...LOG_COMMANDS, 'set_close_guard')
  shell.answerNull('broadcast_overlay_config', 'broadcast_decks_config', 'broadcast_recording_status', 'broadcast_playing_update')
  shell.answer('get_ws_status', { ready: true, port: 9876, connected_clients: 0 })
  shell.answer('load_config', sampleConfig({ sidebarCollapsed: false }))
  shell.answer('load_autosave', null)
  // What the setup and preview views ask for when the tests pass through them.
  shell.answer('list_fonts', [])
  shell.answer('get_font_base64', 'data:font/ttf;base64,AAAA')
  vi.spyOn(console, 'log').mockImplementation(() => {})
  router = createRouter({ history: createMemoryHistory(), routes })
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  useAutosave().disposeAutosave()
  shell.uninstall()
  shell.assertNoSurprises()
})

async function start(path = '/') {
  const pinia = freshPinia()
  await router.push(path)
  wrapper = mountView(App, { global: { plugins: [router] } }, pinia)
  await flushPromises()
  await vi.waitFor(() => expect(wrapper!.find('[data-test="loading"]').exists()).toBe(false))
  return wrapper
}

function callsOf(name: string): unknown[] {
  return shell.invocations.filter((call) => call.name === name).map((call) => call.args)
}

describe('App start-up', () => {
  it('shows the spinner until the configuration and the autosave are in, then the view', async () => {
    const config = shell.hold('load_config')
    const autosave = shell.hold('load_autosave')
    const pinia = freshPinia()
    await router.push('/')
    wrapper = mountView(App, { global: { plugins: [router] } }, pinia)
    await flushPromises()
    // The bridge and the theme do not wait for the start-up.
    expect(shell.listenerCount('ws:toggle-deck')).toBe(1)
    expect(callsOf('get_ws_status')).toHaveLength(1)
    expect(document.documentElement.getAttribute('data-theme')).not.toBeNull()
    expect(wrapper.find('[data-test="loading"]').exists()).toBe(true)
    config.resolve(sampleConfig())
    await flushPromises()
    expect(wrapper.find('[data-test="loading"]').exists()).toBe(true)
    expect(wrapper.find('.playlist-view').exists()).toBe(false)
    autosave.resolve(null)
    await vi.waitFor(() => expect(wrapper!.find('.playlist-view').exists()).toBe(true))
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark')
  })

  it('starts the autosave right away without an autosave file, and never shows recovery', async () => {
    const app = await start()
    expect(app.find('.recovery-title').exists()).toBe(false)
    await vi.waitFor(() => expect(callsOf('log_info')).toContainEqual(expect.objectContaining({ message: 'Autosave system initialized' })))
  })

  it('writes the console line and still shows the view when the configuration cannot be read', async () => {
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {})
    shell.reject('load_config', 'Permission denied (os error 13)')
    const app = await start()
    expect(consoleError).toHaveBeenCalledWith('Failed to load config:', expect.anything())
    expect(app.find('.playlist-view').exists()).toBe(true)
  })

  it('still offers the recovery and starts the autosave when the configuration cannot be read', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    shell.reject('load_config', 'Permission denied (os error 13)')
    shell.answer('load_autosave', { playlist: samplePlaylist({ name: 'Crashed set' }), originalPath: null, savedAt: SAVED_AT })
    const app = await start()
    await app.get('[data-test="recover"]').trigger('click')
    await flushPromises()
    expect(usePlaylistStore().mixName).toBe('Crashed set')
    expect(callsOf('log_info')).toContainEqual(expect.objectContaining({ message: 'Autosave system initialized' }))
  })
})

// A settings file there that could not be read holds the user's settings: the defaults held in
// its stead must not be written over it, whichever of the moments that write the settings comes.
describe('App with a settings file it could not read', () => {
  async function saveFromPlaylist(app: VueWrapper) {
    shell.answerNull('save_playlist', 'save_autosave', 'delete_autosave')
    usePlaylistStore().loadPlaylist(samplePlaylist({ name: 'Friday' }), '/sets/friday.json')
    usePlaylistStore().setMixName('Friday, later')
    await flushPromises()
    await app.get('[data-test="save"]').trigger('click')
    await flushPromises()
    expect(callsOf('save_playlist')).toHaveLength(1)
    expect(callsOf('delete_autosave')).toHaveLength(1)
    expect(usePlaylistStore().isDirty).toBe(false)
  }

  async function saveFromSetup(app: VueWrapper) {
    await router.push('/setup')
    await flushPromises()
    await app.get('.save-config').trigger('click')
    await flushPromises()
  }

  const collapse = async (app: VueWrapper) => {
    await app.get('[data-test="collapse"]').trigger('click')
    await flushPromises()
    expect(app.get('.sidebar').classes()).toContain('collapsed')
  }

  it.each([
    ['Permission denied (os error 13)', 'a saved playlist', saveFromPlaylist],
    ['expected value at line 1 column 1', 'the collapse button', collapse],
    ['stream did not contain valid UTF-8', 'the setup view', saveFromSetup],
  ])('load failing with "%s": %s writes no settings, and the DJ is told once', async (why, _, trigger) => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    withdraw('settings-unread')
    shell.reject('load_config', why)
    const app = await start()
    await trigger(app)
    expect(callsOf('save_config')).toEqual([])
    expect(warn).toHaveBeenCalledWith('Configuration not saved: the settings file could not be read at start')
    expect(notices.value.map((notice) => [notice.kind, notice.text])).toEqual([['settings-unread', 'autosave.settingsUnread']])
  })

  it('writes the settings as before when there was no file and the defaults came back', async () => {
    withdraw('settings-unread')
    shell.answer('load_config', sampleConfig({ sidebarCollapsed: false }))
    shell.answer('save_config', null)
    const app = await start()
    await collapse(app)
    expect(callsOf('save_config')).toHaveLength(1)
    expect(notices.value).toEqual([])
  })
})

describe('App recovery', () => {
  function autosaveData(originalPath: string | null): AutosaveData {
    const playlist = samplePlaylist({ name: 'Crashed set' })
    return { playlist, originalPath, savedAt: SAVED_AT }
  }

  it('recovers an unended recording as an unsaved session and keeps the autosave file', async () => {
    shell.answer('load_autosave', autosaveData('C:\\mixes\\friday.json'))
    const app = await start()
    expect(app.get('[data-test="original-file"] dd').text()).toBe('friday.json')
    await app.get('[data-test="recover"]').trigger('click')
    await flushPromises()
    const session = usePlaylistStore()
    expect(app.find('.recovery-title').exists()).toBe(false)
    expect(session.mixName).toBe('Crashed set')
    expect(session.currentFilePath).toBe('C:\\mixes\\friday.json')
    expect(session.isDirty).toBe(true)
    expect(session.recordingEndTime).toBe(Date.UTC(2026, 2, 1, 20, 15, 33, 418))
    const playing = session.playlist.tracks.find((track) => track.id === 'track-2')!
    expect(playing.isPlaying).toBe(false)
    expect(playing.playHistory.at(-1)!.endedAt).toBe(SAVED_AT)
    expect(callsOf('delete_autosave')).toEqual([])
    expect(callsOf('log_info')).toContainEqual(expect.objectContaining({ message: 'Autosave system initialized' }))
  })

  it('keeps a playing track playing when the autosave held no recording', async () => {
    const data = autosaveData(null)
    data.playlist.recordingStartTime = undefined
    shell.answer('load_autosave', data)
    const app = await start()
    await app.get('[data-test="recover"]').trigger('click')
    await flushPromises()
    const session = usePlaylistStore()
    expect(session.playlist.tracks.find((track) => track.id === 'track-2')!.isPlaying).toBe(true)
    expect(session.currentFilePath).toBeNull()
  })

  it('discards by deleting the autosave file and keeping the empty session', async () => {
    shell.answer('load_autosave', autosaveData(null))
    shell.answer('delete_autosave', null)
    const app = await start()
    await app.get('[data-test="discard"]').trigger('click')
    await flushPromises()
    expect(callsOf('delete_autosave')).toHaveLength(1)
    expect(usePlaylistStore().playlist.tracks).toEqual([])
    expect(app.find('.recovery-title').exists()).toBe(false)
  })

  it('stays open without starting the autosave when the discarded file cannot be deleted; a second press repeats it', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    shell.answer('load_autosave', autosaveData(null))
    shell.reject('delete_autosave', 'Permission denied (os error 13)')
    const app = await start()
    await app.get('[data-test="discard"]').trigger('click')
    await flushPromises()
    expect(callsOf('delete_autosave')).toHaveLength(1)
    expect(app.find('.recovery-title').exists()).toBe(true)
    expect(callsOf('log_info')).not.toContainEqual(expect.objectContaining({ message: 'Autosave system initialized' }))
    shell.answer('delete_autosave', null)
    await app.get('[data-test="discard"]').trigger('click')
    await flushPromises()
    expect(callsOf('delete_autosave')).toHaveLength(2)
    expect(app.find('.recovery-title').exists()).toBe(false)
    expect(callsOf('log_info')).toContainEqual(expect.objectContaining({ message: 'Autosave system initialized' }))
  })

  it('does not close on a click beside it', async () => {
    shell.answer('load_autosave', autosaveData(null))
    const app = await start()
    await app.get('.recovery-overlay').trigger('click')
    expect(app.find('.recovery-title').exists()).toBe(true)
    await app.get('[data-test="recover"]').trigger('click')
    await flushPromises()
  })
})

describe('App sidebar', () => {
  it('writes the configuration at once when collapsed, with the settings held in memory', async () => {
    shell.answer('save_config', null)
    const app = await start()
    usePlaylistStore()
    await app.get('[data-test="collapse"]').trigger('click')
    await flushPromises()
    const saved = (callsOf('save_config')[0] as { config: Config }).config
    expect(saved).toEqual({ ...sampleConfig({ sidebarCollapsed: true }) })
    expect(app.get('.sidebar').classes()).toContain('collapsed')
    expect(app.findAll('.nav-label')).toHaveLength(0)
    expect(app.get('.logo-img-t').attributes('alt')).toBe('T')
    expect(app.get('.logo-img-rvl').attributes('alt')).toBe('RVL')
  })

  it('keeps the new state when the write fails', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    shell.reject('save_config', 'Disk full')
    const app = await start()
    await app.get('[data-test="collapse"]').trigger('click')
    await flushPromises()
    expect(app.get('.sidebar').classes()).toContain('collapsed')
  })

  it.each([
    ['/', ['Playlist']],
    ['/setup', ['Setup']],
    ['/preview', ['Preview']],
    ['/nowhere', []],
  ])('at %s marks only its exact link active', async (path, active) => {
    const app = await start(path)
    expect(app.findAll('.nav-link.active').map((link) => link.text())).toEqual(active.map((key) => app.vm.$t(`nav.${key.toLowerCase()}`)))
  })

  it('opens the About dialog from its entry', async () => {
    const app = await start()
    await app.get('[data-test="about"]').trigger('click')
    expect(app.find('.about-dialog').exists()).toBe(true)
  })
})

describe('App with the session', () => {
  it('keeps the list when the user goes to another view and back', async () => {
    const app = await start()
    usePlaylistStore().loadPlaylist(samplePlaylist({ decks: undefined, tracks: [sampleTrack()] }), null)
    await router.push('/setup')
    await router.push('/')
    await flushPromises()
    expect(app.findAll('.track-item')).toHaveLength(1)
  })
})

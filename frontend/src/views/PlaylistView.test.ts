import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, type VueWrapper } from '@vue/test-utils'
import { nextTick } from 'vue'
import { announce, announcements } from '@/composables/useAnnouncer'
import { useAutosave } from '@/session/autosave'
import { useConfigStore } from '@/stores/config'
import { usePlaylistStore } from '@/stores/playlist'
import { installFakeShell, type FakeShell } from '@/testing/fakeShell'
import { sampleConfig, samplePlaylist } from '@/testing/fixtures'
import { mountView } from '@/testing/mountView'
import type { Config, Playlist } from '@/types/records'
import PlaylistView from './PlaylistView.vue'

let shell: FakeShell

beforeEach(() => {
  shell = installFakeShell()
  shell.answerNull(
    'log_action',
    'log_info',
    'log_warning',
    'broadcast_playing_update',
    'broadcast_decks_config',
    'broadcast_recording_status',
  )
  vi.spyOn(console, 'log').mockImplementation(() => {})
})

afterEach(() => {
  useAutosave().disposeAutosave()
  shell.uninstall()
  shell.assertNoSurprises()
})

function mountEditor(config: Partial<Config> = {}) {
  const wrapper = mountView(PlaylistView, { attachTo: document.body })
  useConfigStore().loadConfig(sampleConfig(config))
  return { wrapper, session: usePlaylistStore(), configStore: useConfigStore() }
}

function calls(name: string): unknown[] {
  return shell.invocations.filter((call) => call.name === name).map((call) => call.args)
}

const btn = (wrapper: VueWrapper, name: string) => wrapper.get(`[data-test="${name}"]`)

describe('PlaylistView header and list', () => {
  it('names the mix untrimmed and shows the empty state', async () => {
    const { wrapper, session } = mountEditor()
    await nextTick()
    expect(wrapper.get('.empty-state').text()).toBe('No tracks in playlist')
    await wrapper.get('#mix-name').setValue(' Friday ')
    expect(session.mixName).toBe(' Friday ')
    expect(wrapper.find('[data-test="dirty"]').exists()).toBe(true)
  })

  it('adds tracks on the first deck by order, and none without a deck', async () => {
    const { wrapper, session, configStore } = mountEditor({
      decks: [
        { id: 'b', name: 'B', type: 'cd', order: 2 },
        { id: 'a', name: 'A', type: 'vinyl', order: 1 },
      ],
    })
    await btn(wrapper, 'add-track').trigger('click')
    await btn(wrapper, 'add-track').trigger('click')
    expect(session.sortedTracks.map((track) => [track.deckId, track.order])).toEqual([
      ['a', 1],
      ['a', 2],
    ])
    expect(wrapper.findAll('.track-item')).toHaveLength(2)
    configStore.setDecks([])
    await btn(wrapper, 'add-track').trigger('click')
    expect(session.playlist.tracks).toHaveLength(2)
  })

  it('undoes and redoes, with the buttons following the history', async () => {
    const { wrapper, session } = mountEditor()
    expect(btn(wrapper, 'undo').attributes('disabled')).toBeDefined()
    await btn(wrapper, 'add-track').trigger('click')
    expect(btn(wrapper, 'undo').attributes('disabled')).toBeUndefined()
    await btn(wrapper, 'undo').trigger('click')
    expect(session.playlist.tracks).toHaveLength(0)
    await btn(wrapper, 'redo').trigger('click')
    expect(session.playlist.tracks).toHaveLength(1)
  })

  it('locks editing during a replay but keeps New, Open and Save', async () => {
    const { wrapper, session } = mountEditor()
    session.loadPlaylist(samplePlaylist({ recordingEndTime: Date.UTC(2026, 2, 1, 20, 30) }), '/sets/a.json')
    session.startReplay()
    await nextTick()
    expect(wrapper.get('.replay-locked-warning').text()).toBe('Replay in progress, editing disabled')
    for (const name of ['undo', 'redo', 'add-track']) expect(btn(wrapper, name).attributes('disabled')).toBeDefined()
    expect(wrapper.get('#mix-name').attributes('disabled')).toBeDefined()
    for (const name of ['new', 'open', 'save']) expect(btn(wrapper, name).attributes('disabled')).toBeUndefined()
    expect(wrapper.findAll('.track-item.readonly')).toHaveLength(3)
    const before = session.sortedTracks.map((track) => track.id)
    await wrapper.get('.track-list-item').trigger('keydown', { key: ' ' })
    await wrapper.get('.track-list-item').trigger('keydown', { key: 'ArrowDown' })
    expect(session.sortedTracks.map((track) => track.id)).toEqual(before)
    session.stopReplay()
  })
})

// Each way the editor replaces the session, with what the session holds after it and the dialog
// that stays open when the DJ keeps the session.
const SATURDAY = samplePlaylist({ name: 'Saturday', decks: undefined, tracks: [] })
const WAYS: [string, 'new' | 'open', string, string | null, (wrapper: VueWrapper) => Promise<void>][] = [
  ['New', 'new', '', null, (wrapper) => btn(wrapper, 'new').trigger('click')],
  [
    'the most recent file',
    'open',
    'Saturday',
    null,
    async (wrapper) => {
      await btn(wrapper, 'open').trigger('click')
      await btn(wrapper, 'open-recent').trigger('click')
    },
  ],
  [
    'a recent file',
    'open',
    'Saturday',
    '.recent-dialog',
    async (wrapper) => {
      await btn(wrapper, 'open').trigger('click')
      await btn(wrapper, 'show-recent').trigger('click')
      await wrapper.findAll('[data-test="recent-row"]')[1]!.get('button').trigger('click')
    },
  ],
  [
    'a file chosen',
    'open',
    'Saturday',
    null,
    async (wrapper) => {
      await btn(wrapper, 'open').trigger('click')
      await btn(wrapper, 'open-computer').trigger('click')
    },
  ],
  [
    'an address',
    'open',
    'Saturday',
    '.open-dialog',
    async (wrapper) => {
      await btn(wrapper, 'open').trigger('click')
      await btn(wrapper, 'address').setValue('https://example.com/saturday.json')
      await btn(wrapper, 'open-address').trigger('click')
    },
  ],
]

describe('PlaylistView replacing the session', () => {
  // Every load brings the Saturday set; the recent list and the configuration show whether an
  // open went through.
  function editorWithLoads() {
    const mounted = mountEditor()
    shell.answer('load_playlist', SATURDAY)
    shell.answer('dialog_open', '/music/sets/other.json')
    shell.answer('validate_playlist_json', { isValid: true, errors: [], warnings: [] })
    shell.answerNull('save_config')
    vi.spyOn(globalThis, 'fetch').mockImplementation(() => Promise.resolve(new Response(JSON.stringify(SATURDAY), { status: 200 })))
    return mounted
  }

  it.each(WAYS)('replaces a session with nothing unsaved at once by %s', async (_way, _for, name, _stays, replace) => {
    const { wrapper, session } = editorWithLoads()
    session.loadPlaylist(samplePlaylist({ decks: undefined }), '/sets/a.json')
    await replace(wrapper)
    await flushPromises()
    expect(wrapper.find('.confirm-dialog').exists()).toBe(false)
    expect([session.mixName, session.playlist.tracks.length, session.isDirty]).toEqual([name, 0, false])
  })

  it.each(WAYS)(
    'with unsaved changes, %s asks first, opening on Cancel, which keeps the session',
    async (_way, replacedBy, _name, stays, replace) => {
      const { wrapper, session, configStore } = editorWithLoads()
      session.loadPlaylist(samplePlaylist({ decks: undefined }), '/sets/a.json')
      session.setMixName('Friday edits')
      const recent = [...configStore.recentPlaylists]
      await replace(wrapper)
      await flushPromises()
      const question = wrapper.get('.confirm-dialog')
      expect(question.get('.section-title').text()).toBe('Discard the unsaved changes?')
      expect(question.get('.confirm-message').text()).toBe(
        replacedBy === 'new'
          ? 'This playlist has changes that are not saved. If a new playlist replaces it, they are lost.'
          : 'This playlist has changes that are not saved. If the playlist you open replaces it, they are lost.',
      )
      expect(question.get('[data-action="delete"]').text()).toBe('Discard 3 tracks and the recording')
      expect(document.activeElement).toBe(question.get('[data-action="cancel"]').element)

      await question.get('[data-action="cancel"]').trigger('click')
      await flushPromises()
      expect(wrapper.find('.confirm-dialog').exists()).toBe(false)
      expect([session.mixName, session.playlist.tracks.length, session.isDirty, session.canUndo, session.currentFilePath]).toEqual([
        'Friday edits',
        3,
        true,
        true,
        '/sets/a.json',
      ])
      expect([configStore.recentPlaylists, calls('save_config')]).toEqual([recent, []])
      if (stays !== null) expect(wrapper.find(stays).exists()).toBe(true)
    },
  )

  it.each(WAYS)('with unsaved changes, %s replaces the session when the DJ discards it', async (_way, _for, name, stays, replace) => {
    const { wrapper, session } = editorWithLoads()
    session.addTrack('deck-1')
    await replace(wrapper)
    await flushPromises()
    expect(wrapper.get('.confirm-dialog [data-action="delete"]').text()).toBe('Discard 1 track')
    await wrapper.get('.confirm-dialog [data-action="delete"]').trigger('click')
    await flushPromises()
    expect(wrapper.find('.confirm-dialog').exists()).toBe(false)
    expect([session.mixName, session.playlist.tracks.length, session.isDirty]).toEqual([name, 0, false])
    if (stays !== null) expect(wrapper.find(stays).exists()).toBe(false)
  })
})

describe('PlaylistView save', () => {
  it('saves to the session path without a dialog, then records it and clears the autosave', async () => {
    const { wrapper, session, configStore } = mountEditor({ recentPlaylists: ['/sets/old.json'] })
    session.loadPlaylist(samplePlaylist({ decks: undefined }), '/sets/a.json')
    session.setMixName('Changed')
    shell.answerNull('save_playlist', 'save_config', 'delete_autosave')
    await btn(wrapper, 'save').trigger('click')
    await flushPromises()
    expect((calls('save_playlist')[0] as { path: string }).path).toBe('/sets/a.json')
    expect(configStore.recentPlaylists).toEqual(['/sets/a.json', '/sets/old.json'])
    expect((calls('save_config')[0] as { config: Config }).config.recentPlaylists).toEqual(['/sets/a.json', '/sets/old.json'])
    expect(calls('delete_autosave')).toHaveLength(1)
    expect(session.isDirty).toBe(false)
    expect(wrapper.find('[data-test="dirty"]').exists()).toBe(false)
  })

  it('asks for a file without a path, and a cancelled dialog changes nothing', async () => {
    const { wrapper, session } = mountEditor()
    session.setMixName('Late set')
    shell.answer('dialog_save', null)
    await btn(wrapper, 'save').trigger('click')
    await flushPromises()
    expect(calls('dialog_save')).toEqual([{ defaultPath: 'Late set.json', filters: [{ name: 'JSON', extensions: ['json'] }] }])
    expect(session.isDirty).toBe(true)
    expect(session.currentFilePath).toBeNull()
  })

  // The heading stays the fixed French text; under it the back end's own reason, for every way a
  // save can end in a failure: a refused write to the set's file, a refused write to the file
  // picked in the save dialog, and a configuration that cannot be written after the set was.
  it.each<[string, string | null, (shell: FakeShell) => void, string, boolean]>([
    [
      'a refused write',
      '/sets/a.json',
      (shell) => shell.reject('save_playlist', 'Permission denied (os error 13)'),
      'Permission denied (os error 13)',
      true,
    ],
    [
      'a refused write to the file picked',
      null,
      (shell) => {
        shell.answer('dialog_save', '/sets/new.json')
        shell.reject('save_playlist', 'playlist too large to read back: 70000000 bytes (limit 67108864)')
      },
      'playlist too large to read back: 70000000 bytes (limit 67108864)',
      true,
    ],
    [
      'a configuration that cannot be written',
      '/sets/a.json',
      (shell) => {
        shell.answerNull('save_playlist')
        shell.reject('save_config', 'No space left on device (os error 28)')
      },
      'No space left on device (os error 28)',
      false,
    ],
  ])('alerts in French with the reason after %s', async (_case, path, answer, reason, dirty) => {
    const { wrapper, session } = mountEditor()
    session.loadPlaylist(samplePlaylist({ decks: undefined }), path)
    session.setMixName('x')
    vi.spyOn(console, 'error').mockImplementation(() => {})
    answer(shell)
    shell.answer('dialog_message', null)
    await btn(wrapper, 'save').trigger('click')
    await flushPromises()
    expect(calls('dialog_message')).toEqual([{ message: `Erreur lors de la sauvegarde\n\n${reason}` }])
    expect(session.isDirty).toBe(dirty)
    expect(btn(wrapper, 'save').attributes('disabled')).toBeUndefined()
  })

  it.each<[string, (shell: FakeShell) => void, string]>([
    ['written', (shell) => shell.answerNull('save_playlist', 'save_config', 'delete_autosave'), 'Playlist saved'],
    [
      'refused',
      (shell) => {
        shell.reject('save_playlist', 'Permission denied (os error 13)')
        shell.answer('dialog_message', null)
      },
      'The playlist could not be saved',
    ],
  ])('tells a screen reader that the save was %s', async (_result, answer, heard) => {
    const { wrapper, session } = mountEditor()
    session.loadPlaylist(samplePlaylist({ decks: undefined }), '/sets/a.json')
    vi.spyOn(console, 'error').mockImplementation(() => {})
    answer(shell)
    announce('before')
    await btn(wrapper, 'save').trigger('click')
    await flushPromises()
    expect(announcements.value.map((line) => line.text)).toEqual([heard])
  })

  it('disables Save while a save runs and ignores a second press', async () => {
    const { wrapper, session } = mountEditor()
    session.loadPlaylist(samplePlaylist({ decks: undefined }), '/sets/a.json')
    const pending = shell.hold('save_playlist')
    await btn(wrapper, 'save').trigger('click')
    expect(btn(wrapper, 'save').attributes('disabled')).toBeDefined()
    shell.answerNull('save_config', 'delete_autosave')
    pending.resolve(null)
    await flushPromises()
    expect(calls('save_playlist')).toHaveLength(1)
    expect(btn(wrapper, 'save').attributes('disabled')).toBeUndefined()
  })
})

describe('PlaylistView open dialog', () => {
  async function openDialog(config: Partial<Config> = {}) {
    const mounted = mountEditor(config)
    await btn(mounted.wrapper, 'open').trigger('click')
    return mounted
  }

  it.each([
    [[], null, false],
    [['C:\\mixes\\friday.json'], 'friday.json', false],
    [['/sets/dir/', '/sets/b.json'], '/sets/dir/', true],
  ])('with recent list %j shows %s and the " ... " button: %s', async (recent, shown, more) => {
    const { wrapper } = await openDialog({ recentPlaylists: recent })
    expect(wrapper.get('.open-dialog h3').text()).toBe('Open')
    const name = wrapper.find('[data-test="recent-name"]')
    expect(name.exists() ? name.text() : null).toBe(shown)
    if (shown === null) expect(wrapper.get('.option-detail.none').text()).toBe('No recent playlists')
    const moreButton = wrapper.find('[data-test="show-recent"]')
    expect(moreButton.exists()).toBe(more)
    if (more) expect(moreButton.element.textContent).toBe(' ... ')
  })

  it('opens the most recent playlist, closing the dialog and keeping the recent list', async () => {
    const { wrapper, session, configStore } = await openDialog()
    shell.answer('load_playlist', samplePlaylist({ decks: undefined }))
    await btn(wrapper, 'open-recent').trigger('click')
    expect(wrapper.find('.open-dialog').exists()).toBe(false)
    await flushPromises()
    expect(calls('load_playlist')).toEqual([{ path: '/music/sets/friday.json' }])
    expect(session.currentFilePath).toBe('/music/sets/friday.json')
    expect(configStore.recentPlaylists).toEqual(['/music/sets/friday.json', '/music/sets/saturday.json'])
    expect(calls('save_config')).toEqual([])
  })

  it('alerts when the most recent file is gone and keeps it listed', async () => {
    const { wrapper, configStore } = await openDialog()
    vi.spyOn(console, 'error').mockImplementation(() => {})
    shell.reject('load_playlist', 'No such file or directory (os error 2)')
    shell.answer('dialog_message', null)
    await btn(wrapper, 'open-recent').trigger('click')
    await flushPromises()
    expect(calls('dialog_message')).toEqual([{ message: 'Erreur lors du chargement' }])
    expect(configStore.recentPlaylists[0]).toBe('/music/sets/friday.json')
  })

  it('opens from the computer and puts the file first in the recent list, written at once', async () => {
    const { wrapper, session, configStore } = await openDialog()
    shell.answer('dialog_open', '/music/sets/saturday.json')
    shell.answer('load_playlist', samplePlaylist({ name: 'Saturday' }))
    shell.answer('save_config', null)
    await btn(wrapper, 'open-computer').trigger('click')
    await flushPromises()
    expect(session.mixName).toBe('Saturday')
    expect(configStore.recentPlaylists).toEqual(['/music/sets/saturday.json', '/music/sets/friday.json'])
    expect(calls('save_config')).toHaveLength(1)
  })

  it('lists every recent entry and opens one without reordering the list', async () => {
    const { wrapper, session, configStore } = await openDialog()
    await btn(wrapper, 'show-recent').trigger('click')
    expect(wrapper.find('.open-dialog').exists()).toBe(false)
    const rows = wrapper.findAll('[data-test="recent-row"]')
    expect(rows.map((row) => row.get('.recent-path').text())).toEqual(['/music/sets/friday.json', '/music/sets/saturday.json'])
    shell.answer('load_playlist', samplePlaylist({ decks: undefined }))
    await rows[1]!.get('button').trigger('click')
    await flushPromises()
    expect(session.currentFilePath).toBe('/music/sets/saturday.json')
    expect(configStore.recentPlaylists[0]).toBe('/music/sets/friday.json')
    expect(wrapper.find('.recent-dialog').exists()).toBe(false)
  })

  it.each<[string, (wrapper: VueWrapper) => Promise<void>]>([
    ['the most recent file', (wrapper) => btn(wrapper, 'open-recent').trigger('click')],
    [
      'an entry of the recent list',
      async (wrapper) => {
        await btn(wrapper, 'show-recent').trigger('click')
        await wrapper.findAll('[data-test="recent-row"]')[1]!.get('button').trigger('click')
      },
    ],
  ])('tells in a live region that %s is being opened, until it is open', async (_label, open) => {
    const { wrapper, session } = await openDialog()
    const status = btn(wrapper, 'opening')
    expect(status.attributes('role')).toBe('status')
    expect(status.text()).toBe('')
    const pending = shell.hold('load_playlist')
    await open(wrapper)
    expect(status.text()).toBe('Opening the playlist…')
    expect(btn(wrapper, 'open').attributes('disabled')).toBeDefined()
    pending.resolve(samplePlaylist({ name: 'Saturday', decks: undefined }))
    await flushPromises()
    expect(session.mixName).toBe('Saturday')
    expect(status.text()).toBe('')
  })

  it.each([
    ['blanks', '   ', 'Invalid URL'],
    ['plain words', 'not an address', 'Invalid URL'],
  ])('refuses %s without a request', async (_label, typed, error) => {
    const { wrapper } = await openDialog()
    const fetchSpy = vi.spyOn(globalThis, 'fetch')
    await btn(wrapper, 'address').setValue(typed)
    expect(btn(wrapper, 'open-address').attributes('disabled')).toBe(typed.trim() === '' ? '' : undefined)
    await btn(wrapper, 'address').trigger('keydown', { key: 'Enter' })
    expect(btn(wrapper, 'address-error').text()).toBe(error)
    expect(fetchSpy).not.toHaveBeenCalled()
  })

  it('keeps the dialog and the typed address when the address holds no playlist', async () => {
    const { wrapper } = await openDialog()
    vi.spyOn(console, 'error').mockImplementation(() => {})
    vi.spyOn(globalThis, 'fetch').mockResolvedValue(new Response(JSON.stringify({ id: 'x', name: 'y' }), { status: 200 }))
    await btn(wrapper, 'address').setValue('https://example.com/playlist.json')
    await btn(wrapper, 'open-address').trigger('click')
    await flushPromises()
    expect(btn(wrapper, 'address-error').text()).toBe('The URL does not point to a valid playlist')
    expect((btn(wrapper, 'address').element as HTMLInputElement).value).toBe('https://example.com/playlist.json')
  })

  it('loads a playlist from an address without a file path and closes', async () => {
    const { wrapper, session } = await openDialog()
    shell.answer('validate_playlist_json', { isValid: true, errors: [], warnings: [] })
    const playlist: Playlist = samplePlaylist({ decks: undefined, name: 'Remote' })
    vi.spyOn(globalThis, 'fetch').mockResolvedValue(new Response(JSON.stringify(playlist), { status: 200 }))
    await btn(wrapper, 'address').setValue('https://example.com/playlist.json')
    await btn(wrapper, 'open-address').trigger('click')
    await flushPromises()
    expect(session.mixName).toBe('Remote')
    expect(session.currentFilePath).toBeNull()
    expect(wrapper.find('.open-dialog').exists()).toBe(false)
  })

  it('empties the address and its error when it opens again', async () => {
    const { wrapper } = await openDialog()
    await btn(wrapper, 'address').setValue('nope')
    await btn(wrapper, 'open-address').trigger('click')
    await wrapper.get('.modal-overlay').trigger('click')
    await btn(wrapper, 'open').trigger('click')
    expect((btn(wrapper, 'address').element as HTMLInputElement).value).toBe('')
    expect(wrapper.find('[data-test="address-error"]').exists()).toBe(false)
  })
})

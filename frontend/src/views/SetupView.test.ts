import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest'
import { enableAutoUnmount, flushPromises, type VueWrapper } from '@vue/test-utils'
import { nextTick } from 'vue'
import { WS_EVENT_NAMES } from '@/testing/wsEvents'
import { useRemoteEvents } from '@/session/remoteEvents'
import { notices, withdraw } from '@/session/notices'
import { useConfigStore } from '@/stores/config'
import { installFakeShell, type FakeShell } from '@/testing/fakeShell'
import { sampleConfig } from '@/testing/fixtures'
import { mountView } from '@/testing/mountView'
import type { Config, FontInfo, OverlayConfig } from '@/types/records'
import SetupView from './SetupView.vue'

const FONTS: FontInfo[] = [
  { name: 'Night Club Regular', filename: 'Night_Club-Regular.woff2' },
  { name: 'Title Font', filename: 'Title-Font.ttf' },
]

let shell: FakeShell

enableAutoUnmount(afterEach)
let consoleError: MockInstance<typeof console.error>

beforeEach(() => {
  shell = installFakeShell()
  shell.answer('log_action', null)
  shell.answer('list_fonts', [])
  shell.answer('get_font_base64', 'data:font/ttf;base64,AAAA')
  consoleError = vi.spyOn(console, 'error').mockImplementation(() => {})
})

afterEach(() => {
  document.head.querySelectorAll('style').forEach((node) => node.remove())
  shell.uninstall()
  shell.assertNoSurprises()
})

async function showSetup(config: Partial<Config> = {}) {
  const wrapper = mountView(SetupView, { attachTo: document.body })
  const store = useConfigStore()
  store.loadConfig(sampleConfig({ overlay: { ...sampleConfig().overlay, titleFontFamily: 'sans-serif' }, ...config }))
  await flushPromises()
  return { wrapper, store }
}

function calls(name: string): unknown[] {
  return shell.invocations.filter((call) => call.name === name).map((call) => call.args)
}

function setting(wrapper: VueWrapper, key: string) {
  return wrapper.get(`[data-setting="${key}"]`)
}

describe('SetupView decks', () => {
  it('adds a deck named after the count, of kind vinyl, numbered last', async () => {
    const { wrapper, store } = await showSetup()
    await wrapper.get('.add-deck').trigger('click')
    expect(store.decks.at(-1)).toMatchObject({ name: 'Deck 3', type: 'vinyl', order: 3 })
    expect(wrapper.findAll('.deck-row')).toHaveLength(3)
  })

  it('renames at every keystroke, an empty name too, and changes the kind', async () => {
    const { wrapper, store } = await showSetup()
    const row = wrapper.get('.deck-row[data-deck="deck-2"]')
    await row.get('.deck-name').setValue('B2')
    expect(store.decks[1]!.name).toBe('B2')
    await row.get('.deck-name').setValue('')
    expect(store.decks[1]!.name).toBe('')
    await row.get('.deck-type').setValue('controller')
    expect(store.decks[1]!.type).toBe('controller')
    expect(row.get('.deck-image').attributes()).toMatchObject({ src: '/images/controller.png', alt: 'controller' })
  })

  it('shows the decks by their order', async () => {
    const { wrapper } = await showSetup({
      decks: [
        { id: 'b', name: 'B', type: 'cd', order: 2 },
        { id: 'a', name: 'A', type: 'software', order: 1 },
      ],
    })
    expect(wrapper.findAll('.deck-row').map((row) => row.attributes('data-deck'))).toEqual(['a', 'b'])
  })

  it.each([
    ['Cancel', '[data-action="cancel"]'],
    ['a click beside the dialog', '.modal-overlay'],
  ])('asks before deleting a deck, and %s keeps it', async (_label, selector) => {
    const { wrapper, store } = await showSetup()
    await wrapper.get('.deck-row[data-deck="deck-1"] .delete-deck').trigger('click')
    expect(wrapper.get('.confirm-dialog .section-title').text()).toBe('Delete this deck?')
    expect(wrapper.get('.confirm-message').text()).toBe('This action cannot be undone.')
    await wrapper.get(selector).trigger('click')
    expect(wrapper.find('.confirm-dialog').exists()).toBe(false)
    expect(store.decks).toHaveLength(2)
  })

  it('deletes a confirmed deck and numbers the others again', async () => {
    const { wrapper, store } = await showSetup()
    await wrapper.get('.deck-row[data-deck="deck-1"] .delete-deck').trigger('click')
    await wrapper.get('.confirm-dialog [data-action="delete"]').trigger('click')
    expect(store.decks).toEqual([{ id: 'deck-2', name: 'CDJ', type: 'cd', order: 1 }])
    expect(wrapper.find('.confirm-dialog').exists()).toBe(false)
  })
})

describe('SetupView style settings', () => {
  it.each<[string, string, Partial<OverlayConfig>]>([
    ['borderTopLeftRadius', '150', { borderTopLeftRadius: 150 }],
    ['borderBottomRightRadius', '', { borderBottomRightRadius: 0 }],
    ['paddingLeft', '12.7', { paddingLeft: 12 }],
    ['paddingBottom', '', { paddingBottom: 0 }],
    ['titleFontSize', '30', { titleFontSize: 30 }],
    ['titleFontSize', '', { titleFontSize: 18 }],
    ['artistFontSize', '9', { artistFontSize: 9 }],
    ['animationDuration', '', { animationDuration: 500 }],
    ['animationDuration', '250', { animationDuration: 250 }],
    ['elementSize', '150', { elementSize: 150 }],
    ['elementSize', '', { elementSize: 60 }],
    ['backgroundOpacity', '35', { backgroundOpacity: 35 }],
    ['backgroundColor', '#12ab34', { backgroundColor: '#12ab34' }],
    ['titleStrokeColor', '#ff0000', { titleStrokeColor: '#ff0000' }],
    ['deckBadgeTextColor', '#00ff00', { deckBadgeTextColor: '#00ff00' }],
    ['textAlign', 'right', { textAlign: 'right' }],
    ['elementsPosition', 'left', { elementsPosition: 'left' }],
    ['stackDirection', 'up', { stackDirection: 'up' }],
    ['animation', 'none', { animation: 'none' }],
    ['artistFontFamily', 'Times New Roman', { artistFontFamily: 'Times New Roman' }],
  ])('the field %s given %j stores %j', async (key, entry, expected) => {
    const { wrapper, store } = await showSetup()
    await setting(wrapper, key).setValue(entry)
    expect(store.overlay).toMatchObject(expected)
  })

  it.each([
    ['titleItalic', 'titleItalic'],
    ['showImage', 'showImage'],
    ['showQrCode', 'showQrCode'],
  ] as const)('the check box %s stores its state', async (key, name) => {
    const { wrapper, store } = await showSetup()
    const before = store.overlay[name]
    await setting(wrapper, key).setValue(!before)
    expect(store.overlay[name]).toBe(!before)
  })

  it.each([
    ['8080', 8080],
    ['70000', 70000],
    ['', 9900],
    ['abc', 9900],
  ])('the port field given %j stores %d', async (entry, port) => {
    const { wrapper, store } = await showSetup()
    await setting(wrapper, 'websocketPort').setValue(entry)
    expect(store.websocketPort).toBe(port)
  })

  it('hides the badge colours while the badge is off, keeping them', async () => {
    const { wrapper, store } = await showSetup()
    expect(wrapper.find('[data-setting="deckBadgeIconColor"]').exists()).toBe(true)
    await setting(wrapper, 'showDeckBadge').setValue(false)
    expect(wrapper.find('[data-setting="deckBadgeIconColor"]').exists()).toBe(false)
    expect(wrapper.find('[data-setting="deckBadgeTextColor"]').exists()).toBe(false)
    expect(store.overlay.deckBadgeIconColor).toBe('#ffffff')
  })

  it('draws the sample with the style variables and the first deck', async () => {
    const { wrapper, store } = await showSetup()
    store.updateOverlay({ backgroundColor: '#cccccc', backgroundOpacity: 50, titleItalic: true, artistFontSize: 14 })
    await nextTick()
    const style = wrapper.get('.overlay-sample').attributes('style')
    expect(style).toContain('--overlay-bg: rgba(204, 204, 204, 0.5)')
    expect(style).toContain('--title-font-style: italic')
    expect(style).toContain('--artist-font-size: 14px')
    expect(wrapper.get('.overlay-sample .track-title').text()).toBe('Title')
    expect(wrapper.get('.overlay-sample .track-artist').text()).toBe('Artist name')
    expect(wrapper.get('.overlay-sample .deck-badge-name').text()).toBe('Vinyl 1')
  })

  it('names the deck "deck-1" in the sample without decks, and shows no badge', async () => {
    const { wrapper } = await showSetup({ decks: [] })
    expect(wrapper.get('.overlay-sample .track').attributes('data-id')).toBe('preview')
    expect(wrapper.find('.overlay-sample .deck-badge').exists()).toBe(false)
    expect(wrapper.find('.overlay-sample .qr-code').exists()).toBe(true)
  })

  it('sends every style change to the overlay clients through the bridge', async () => {
    vi.stubGlobal('fetch', () => Promise.reject(new Error('offline')))
    vi.spyOn(console, 'log').mockImplementation(() => {})
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    shell.allowEvents(...WS_EVENT_NAMES)
    shell.answer('get_ws_status', { ready: true, port: 9876, connected_clients: 1 })
    shell.answer('broadcast_overlay_config', null)
    shell.answer('broadcast_decks_config', null)
    const { wrapper } = await showSetup()
    const remote = useRemoteEvents()
    await remote.setupListeners()

    await setting(wrapper, 'backgroundColor').setValue('#336699')
    await flushPromises()
    await setting(wrapper, 'paddingTop').setValue('20')
    await flushPromises()
    const payloads = calls('broadcast_overlay_config') as { payload: OverlayConfig }[]
    expect(payloads.map(({ payload }) => [payload.backgroundColor, payload.paddingTop])).toEqual([
      ['#336699', 8],
      ['#336699', 20],
    ])

    await wrapper.get('.deck-row[data-deck="deck-1"] .deck-name').setValue('Left')
    await flushPromises()
    expect(calls('broadcast_decks_config').at(-1)).toMatchObject({ decks: [{ id: 'deck-1', name: 'Left' }, { id: 'deck-2' }] })
    remote.cleanup()
  })
})

describe('SetupView fonts', () => {
  function fontGroups(wrapper: VueWrapper): string[] {
    return wrapper
      .get('[data-setting="titleFontFamily"]')
      .findAll('optgroup')
      .map((group) => group.attributes('label')!)
  }

  it('lists only the system fonts and the empty text without imported fonts', async () => {
    const { wrapper } = await showSetup()
    expect(calls('list_fonts')).toEqual([{}])
    expect(wrapper.get('.font-settings .empty-state').text()).toBe('No custom fonts imported')
    expect(fontGroups(wrapper)).toEqual(['System font'])
    expect(
      wrapper
        .get('[data-setting="titleFontFamily"]')
        .findAll('option')
        .map((option) => option.text()),
    ).toEqual(['sans-serif', 'serif', 'monospace', 'Arial', 'Helvetica', 'Times New Roman', 'Georgia', 'Verdana'])
  })

  it('lists imported fonts by name and offers them as "custom:" choices', async () => {
    shell.answer('list_fonts', FONTS)
    const { wrapper } = await showSetup()
    expect(wrapper.findAll('.font-row').map((row) => [row.get('.font-name').text(), row.get('.font-file').text()])).toEqual([
      ['Night Club Regular', 'Night_Club-Regular.woff2'],
      ['Title Font', 'Title-Font.ttf'],
    ])
    expect(fontGroups(wrapper)).toEqual(['System font', 'Custom fonts'])
    const custom = wrapper.get('[data-setting="titleFontFamily"] optgroup:nth-of-type(2)').findAll('option')
    expect(custom.map((option) => [option.attributes('value'), option.text()])).toEqual([
      ['custom:Night_Club-Regular.woff2', 'Night Club Regular'],
      ['custom:Title-Font.ttf', 'Title Font'],
    ])
  })

  it('loads a chosen custom font once while the view is shown, and the sample uses it', async () => {
    shell.answer('list_fonts', FONTS)
    shell.answer('get_font_base64', 'data:font/woff2;base64,AAAA')
    const { wrapper } = await showSetup()
    await setting(wrapper, 'titleFontFamily').setValue('custom:Night_Club-Regular.woff2')
    await flushPromises()
    await setting(wrapper, 'titleFontFamily').setValue('serif')
    await setting(wrapper, 'titleFontFamily').setValue('custom:Night_Club-Regular.woff2')
    await flushPromises()

    expect(calls('get_font_base64')).toEqual([{ filename: 'Night_Club-Regular.woff2' }])
    const rules = [...document.head.querySelectorAll('style')].map((node) => node.textContent)
    expect(rules.filter((rule) => rule?.includes('@font-face'))).toEqual([
      "@font-face { font-family: 'Night Club Regular'; src: url('data:font/woff2;base64,AAAA') format('woff2'); font-weight: normal; font-style: normal; }",
    ])
    expect(wrapper.get('.overlay-sample').attributes('style')).toContain("--title-font-family: 'Night Club Regular'")
  })

  it('imports through the open dialog with the "Fonts" filter, the button off meanwhile', async () => {
    const dialog = shell.hold('dialog_open')
    shell.answer('import_font', FONTS[0])
    const { wrapper, store } = await showSetup()
    await wrapper.get('.import-font').trigger('click')
    expect(wrapper.get('.import-font').attributes('disabled')).toBeDefined()
    await wrapper.get('.import-font').trigger('click')
    expect(calls('dialog_open')).toEqual([{ multiple: false, filters: [{ name: 'Fonts', extensions: ['ttf', 'otf', 'woff', 'woff2'] }] }])

    dialog.resolve('/home/dj/Night_Club-Regular.woff2')
    await flushPromises()
    expect(calls('import_font')).toEqual([{ sourcePath: '/home/dj/Night_Club-Regular.woff2' }])
    expect(store.customFonts).toEqual([FONTS[0]])
    expect(wrapper.get('.import-font').attributes('disabled')).toBeUndefined()
  })

  it.each([
    ['is cancelled', (shellToSet: FakeShell) => shellToSet.answer('dialog_open', null), []],
    ['fails', (shellToSet: FakeShell) => shellToSet.reject('dialog_open', 'no portal'), [['Import font failed:']]],
  ])('imports nothing when the dialog %s', async (_label, arrange, errors) => {
    arrange(shell)
    const { wrapper } = await showSetup()
    await wrapper.get('.import-font').trigger('click')
    await flushPromises()
    expect(calls('import_font')).toEqual([])
    expect(consoleError.mock.calls.map((args) => [args[0]])).toEqual(errors)
    expect(wrapper.get('.import-font').attributes('disabled')).toBeUndefined()
  })

  it('asks before deleting a font, and resets the settings that named it', async () => {
    shell.answer('list_fonts', FONTS)
    shell.answer('delete_font', null)
    const { wrapper, store } = await showSetup()
    store.updateOverlay({ titleFontFamily: 'custom:Title-Font.ttf' })
    await wrapper.get('.font-row[data-font="Title-Font.ttf"] .delete-font').trigger('click')
    expect(wrapper.get('.confirm-dialog .section-title').text()).toBe('Delete this font?')
    expect(wrapper.get('.confirm-message').text()).toBe('This font will be removed from the application.')
    await wrapper.get('.confirm-dialog [data-action="cancel"]').trigger('click')
    expect(calls('delete_font')).toEqual([])

    await wrapper.get('.font-row[data-font="Title-Font.ttf"] .delete-font').trigger('click')
    await wrapper.get('.confirm-dialog [data-action="delete"]').trigger('click')
    await flushPromises()
    expect(calls('delete_font')).toEqual([{ filename: 'Title-Font.ttf' }])
    expect(store.customFonts).toEqual([FONTS[0]])
    expect(store.overlay.titleFontFamily).toBe('sans-serif')
    expect(wrapper.find('.confirm-dialog').exists()).toBe(false)
  })
})

describe('SetupView save button', () => {
  beforeEach(() => {
    vi.useFakeTimers({ shouldAdvanceTime: false })
    vi.spyOn(console, 'log').mockImplementation(() => {})
  })

  afterEach(() => {
    vi.useRealTimers()
  })

  it('saves the whole configuration once while pending, then shows "✓" for 2 s', async () => {
    const saving = shell.hold('save_config')
    const { wrapper, store } = await showSetup()
    const button = wrapper.get('.save-config')
    expect(button.text()).toBe('Save configuration')
    await button.trigger('click')
    await button.trigger('click')
    expect(button.attributes('disabled')).toBeDefined()
    expect(calls('save_config')).toEqual([{ config: store.config }])

    saving.resolve(null)
    await flushPromises()
    expect(button.text()).toBe('✓')
    expect(button.classes()).toContain('saved')
    expect(button.attributes('disabled')).toBeUndefined()
    await vi.advanceTimersByTimeAsync(1_999)
    expect(button.text()).toBe('✓')
    await vi.advanceTimersByTimeAsync(1)
    expect(button.text()).toBe('Save configuration')
  })

  it('writes nothing and shows no "✓" while the settings file that could not be read is kept, and says so again', async () => {
    const { wrapper, store } = await showSetup()
    store.keepUnreadFile()
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    withdraw('settings-unread')
    await wrapper.get('.save-config').trigger('click')
    await flushPromises()
    expect(calls('save_config')).toEqual([])
    expect(wrapper.get('.save-config').text()).not.toBe('✓')
    expect(notices.value.map((notice) => notice.kind)).toEqual(['settings-unread'])
    withdraw('settings-unread')
    warn.mockRestore()
  })

  it.each(['en', 'ja'] as const)('shows the French message box on a failure, in the language %s', async (language) => {
    shell.reject('save_config', 'websocketPort: number out of range')
    shell.answer('dialog_message', null)
    const { wrapper } = await showSetup({ language })
    await wrapper.get('.save-config').trigger('click')
    await flushPromises()
    expect(calls('dialog_message')).toEqual([{ message: 'Erreur lors de la sauvegarde' }])
    expect(consoleError.mock.calls.some((args) => args[0] === 'Save config failed:')).toBe(true)
    expect(wrapper.get('.save-config').text()).not.toBe('✓')
    expect(wrapper.get('.save-config').attributes('disabled')).toBeUndefined()
  })
})

describe('SetupView language and theme', () => {
  it('switches the open view to the chosen language at once', async () => {
    const { wrapper, store } = await showSetup()
    expect(wrapper.get('.page-title').text()).toBe('Setup')
    await wrapper.get('.language-button').trigger('click')
    expect(wrapper.findAll('.language-option').map((option) => option.text())).toEqual(['Français', 'English', 'Español', '日本語'])
    expect(wrapper.get('.language-option.current').attributes('data-code')).toBe('en')
    await wrapper.get('.language-option[data-code="fr"]').trigger('click')
    expect(store.language).toBe('fr')
    expect(wrapper.find('.language-list').exists()).toBe(false)
    expect(wrapper.get('.save-config').text()).toBe('Enregistrer la configuration')
    expect(wrapper.get('.language-name').text()).toBe('Français')
  })

  it('closes the language list on a click elsewhere in the page', async () => {
    const { wrapper } = await showSetup()
    await wrapper.get('.language-button').trigger('click')
    await wrapper.get('.page-title').trigger('click')
    expect(wrapper.find('.language-list').exists()).toBe(false)
  })

  it('offers the themes in order and stores the choice', async () => {
    const { wrapper, store } = await showSetup()
    expect(
      setting(wrapper, 'theme')
        .findAll('option')
        .map((option) => option.text()),
    ).toEqual(['System', 'Dark', 'Light'])
    await setting(wrapper, 'theme').setValue('light')
    expect(store.theme).toBe('light')
  })
})

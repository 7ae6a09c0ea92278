import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick, watch } from 'vue'
import { DEFAULT_CONFIG } from '@/constants'
import { i18n } from '@/i18n'
import { useConfigStore } from '@/stores/config'
import { installFakeShell, type FakeShell } from '@/testing/fakeShell'
import { sampleConfig, sampleDecks } from '@/testing/fixtures'
import type { Config, Deck, FontInfo } from '@/types/records'

let fake: FakeShell

// Log calls are started, not awaited: let them reach the fake shell before reading its record.
async function settle() {
  for (let i = 0; i < 5; i++) await Promise.resolve()
}

function logLines(): string[] {
  return fake.invocations
    .filter((call) => call.name === 'log_action')
    .map((call) => {
      const { category, action, details } = call.args as { category: string; action: string; details: string | null }
      return `${category} ${action}: ${details}`
    })
}

function calls(name: string) {
  return fake.invocations.filter((call) => call.name === name).map((call) => call.args)
}

const orders = (decks: readonly Deck[]) => decks.map((d) => `${d.id}:${d.order}`)

beforeEach(() => {
  fake = installFakeShell()
  fake.answer('log_action', null)
  setActivePinia(createPinia())
})

afterEach(() => {
  fake.assertNoSurprises()
  fake.uninstall()
  i18n.global.locale.value = 'fr'
})

describe('state', () => {
  it('starts as a private copy of the defaults', () => {
    const store = useConfigStore()
    expect(store.config).toEqual(DEFAULT_CONFIG)
    store.config.decks[0]!.name = 'Changed'
    store.overlay.fontSize = 30
    expect(DEFAULT_CONFIG.decks[0]!.name).toBe('Vinyl 1')
    setActivePinia(createPinia())
    expect(useConfigStore().config).toEqual(DEFAULT_CONFIG)
    expect(useConfigStore().customFonts).toEqual([])
  })

  it('hands out the very deck list and style record it holds', () => {
    const store = useConfigStore()
    store.decks[1]!.name = 'Turntable B'
    store.overlay.textColor = '#123456'
    expect(store.config.decks[1]!.name).toBe('Turntable B')
    expect(store.config.overlay.textColor).toBe('#123456')
  })

  it('keeps the sorted decks in step with every change', () => {
    const store = useConfigStore()
    store.setDecks([
      { id: 'a', name: 'A', type: 'cd', order: 2 },
      { id: 'b', name: 'B', type: 'cd', order: 1 },
      { id: 'c', name: 'C', type: 'cd', order: 2 },
    ])
    expect(orders(store.sortedDecks)).toEqual(['b:1', 'a:2', 'c:2'])
    store.updateDeck('c', { order: 0 })
    expect(orders(store.sortedDecks)).toEqual(['c:0', 'b:1', 'a:2'])
    expect(orders(store.decks)).toEqual(['a:2', 'b:1', 'c:0'])
  })
})

describe('immediate actions', () => {
  it.each([
    ['setTheme', (s: Store) => s.setTheme('dark'), (c: Config) => c.theme === 'dark', ['CONFIG Set theme: dark']],
    ['setWebsocketPort', (s: Store) => s.setWebsocketPort(80), (c: Config) => c.websocketPort === 80, []],
    ['toggleSidebar', (s: Store) => s.toggleSidebar(), (c: Config) => c.sidebarCollapsed, []],
    [
      'setAutoSaveInterval',
      (s: Store) => s.setAutoSaveInterval(120),
      (c: Config) => c.autoSaveInterval === 120,
      ['CONFIG Set auto-save interval: 120s'],
    ],
    [
      'updateOverlay',
      (s: Store) => s.updateOverlay({ fontSize: 22, showImage: false }),
      (c: Config) => c.overlay.fontSize === 22 && !c.overlay.showImage && c.overlay.textColor === '#ffffff',
      [],
    ],
    [
      'updateDeck',
      (s: Store) => s.updateDeck('deck-2', { name: 'CDJ', type: 'cd' }),
      (c: Config) => c.decks[1]!.name === 'CDJ' && c.decks[1]!.type === 'cd' && c.decks[1]!.order === 2,
      [],
    ],
    [
      'updateDeck of an unknown id',
      (s: Store) => s.updateDeck('ghost', { name: 'X' }),
      (c: Config) => JSON.stringify(c) === JSON.stringify(DEFAULT_CONFIG),
      [],
    ],
    ['removeDeck of an unknown id', (s: Store) => s.removeDeck('ghost'), (c: Config) => c.decks.length === 2, []],
  ])('%s', async (_what, act, holds, lines) => {
    const store = useConfigStore()
    act(store)
    await settle()
    expect(holds(store.config)).toBe(true)
    expect(logLines()).toEqual(lines)
  })

  it('toggles the sidebar back and forth', () => {
    const store = useConfigStore()
    store.toggleSidebar()
    store.toggleSidebar()
    expect(store.sidebarCollapsed).toBe(false)
  })

  it('switches the interface language at once when the language is set', async () => {
    const store = useConfigStore()
    store.setLanguage('en')
    expect(store.language).toBe('en')
    expect(i18n.global.t('common.cancel')).toBe('Cancel')
    await settle()
    expect(logLines()).toEqual(['CONFIG Set language: en'])
  })

  it('adds a deck with a new id and the next order', async () => {
    const store = useConfigStore()
    const deck = store.addDeck('CDJ 3', 'cd')
    expect(deck).toMatchObject({ name: 'CDJ 3', type: 'cd', order: 3 })
    expect(deck.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/)
    expect(store.decks[2]).toEqual(deck)
    expect(store.addDeck('', 'software').order).toBe(4)
    await settle()
    expect(logLines()).toEqual(['CONFIG Add deck: CDJ 3 (cd)', 'CONFIG Add deck:  (software)'])
  })

  it.each([
    ['the first of 1, 2, 3', [1, 2, 3], 'a', ['b:1', 'c:2']],
    ['the middle of 1, 2, 3', [1, 2, 3], 'b', ['a:1', 'c:2']],
    ['one of decks whose orders were not in list order', [3, 1, 2], 'b', ['a:1', 'c:2']],
  ])('removes %s and renumbers the rest by position', async (_what, before, id, after) => {
    const store = useConfigStore()
    store.setDecks(['a', 'b', 'c'].map((d, i) => ({ id: d, name: d.toUpperCase(), type: 'vinyl', order: before[i]! })))
    fake.invocations.length = 0
    store.removeDeck(id)
    expect(orders(store.decks)).toEqual(after)
    await settle()
    expect(logLines()).toEqual([`CONFIG Remove deck: ${id.toUpperCase()}`])
  })

  it('takes a copy of the decks of a playlist', async () => {
    const store = useConfigStore()
    const fromPlaylist = sampleDecks()
    store.setDecks(fromPlaylist)
    store.updateDeck('deck-1', { name: 'Renamed' })
    expect(store.decks).toHaveLength(2)
    expect(fromPlaylist[0]!.name).toBe('Vinyl 1')
    await settle()
    expect(logLines()).toEqual(['CONFIG Set decks from playlist: 2 decks'])
  })

  it('reorders decks by a list of ids', () => {
    const store = useConfigStore()
    store.setDecks(sampleDecks())
    store.reorderDecks(['deck-2', 'ghost', 'deck-1'])
    expect(orders(store.decks)).toEqual(['deck-1:3', 'deck-2:1'])
  })

  it('keeps the recent list most recent first, ten at most', () => {
    const store = useConfigStore()
    for (let i = 1; i <= 11; i++) store.addRecentPlaylist(`/sets/${i}.json`)
    store.addRecentPlaylist('/sets/5.json')
    expect(store.recentPlaylists).toHaveLength(10)
    expect(store.recentPlaylists.slice(0, 3)).toEqual(['/sets/5.json', '/sets/11.json', '/sets/10.json'])
    expect(store.recentPlaylists).not.toContain('/sets/1.json')
  })

  it('lets watchers see several changes of one action together', async () => {
    const store = useConfigStore()
    store.setDecks(['a', 'b', 'c'].map((d, i) => ({ id: d, name: d, type: 'cd', order: i + 1 })))
    const seen: string[][] = []
    watch(
      () => store.decks,
      (decks) => seen.push(orders(decks)),
      { deep: true },
    )
    store.removeDeck('a')
    await nextTick()
    expect(seen).toEqual([['b:1', 'c:2']])
  })
})

describe('loadConfig and resetConfig', () => {
  it('completes the loaded record, switches the language and logs the deck count', async () => {
    const store = useConfigStore()
    const stored = sampleConfig({ language: 'es' })
    stored.overlay.titleFontFamily = ''
    stored.overlay.artistColor = ''
    store.loadConfig(stored)
    expect(store.overlay.titleFontFamily).toBe('Georgia')
    expect(store.overlay.artistColor).toBe('#cccccc')
    expect(store.decks).toEqual(sampleDecks())
    expect(i18n.global.locale.value).toBe('es')
    await settle()
    expect(logLines()).toEqual(['CONFIG Load config: 2 decks'])
  })

  it('restores the defaults and French', async () => {
    const store = useConfigStore()
    store.loadConfig(sampleConfig({ language: 'ja' }))
    store.resetConfig()
    expect(store.config).toEqual(DEFAULT_CONFIG)
    expect(i18n.global.t('common.cancel')).toBe('Annuler')
    store.config.decks.pop()
    expect(DEFAULT_CONFIG.decks).toHaveLength(2)
    await settle()
    expect(logLines()).toEqual(['CONFIG Load config: 2 decks', 'CONFIG Reset config: Restored default configuration'])
  })
})

type Store = ReturnType<typeof useConfigStore>

const font = (name: string, filename = `${name.replace(/ /g, '-')}.ttf`): FontInfo => ({ name, filename })

describe('font actions', () => {
  let errors: ReturnType<typeof vi.spyOn>

  beforeEach(() => {
    errors = vi.spyOn(console, 'error').mockImplementation(() => {})
  })

  it('lists the fonts as the back end answers them', async () => {
    const store = useConfigStore()
    const listed = [font('Zeta'), font('alpha')]
    fake.answer('list_fonts', listed)
    await store.loadCustomFonts()
    expect(store.customFonts).toEqual(listed)
    expect(calls('list_fonts')).toEqual([{}])
  })

  it('imports a font into name order and answers it', async () => {
    const store = useConfigStore()
    store.customFonts = [font('Alpha'), font('Delta')]
    fake.answer('import_font', font('Charlie'))
    await expect(store.importFont('/home/dj/Charlie.ttf')).resolves.toEqual(font('Charlie'))
    expect(store.customFonts.map((f) => f.name)).toEqual(['Alpha', 'Charlie', 'Delta'])
    expect(calls('import_font')).toEqual([{ sourcePath: '/home/dj/Charlie.ttf' }])
    await settle()
    expect(logLines()).toEqual(['CONFIG Import font: Charlie'])
  })

  it('lists a font imported twice once, as the back end keeps one file', async () => {
    const store = useConfigStore()
    fake.answer('import_font', font('Title Font'))
    await store.importFont('/a/Title-Font.ttf')
    await store.importFont('/b/Title-Font.ttf')
    expect(store.customFonts).toEqual([font('Title Font')])
  })

  it('keeps both of two overlapping imports', async () => {
    const store = useConfigStore()
    const first = fake.hold('import_font')
    const one = store.importFont('/a/Bravo.ttf')
    const second = fake.hold('import_font')
    const two = store.importFont('/a/Alpha.ttf')
    second.resolve(font('Alpha'))
    first.resolve(font('Bravo'))
    await Promise.all([one, two])
    expect(store.customFonts.map((f) => f.name)).toEqual(['Alpha', 'Bravo'])
  })

  it('deletes a font and puts the plain family back where it was named', async () => {
    const store = useConfigStore()
    store.customFonts = [font('Title Font'), font('Other')]
    store.updateOverlay({
      fontFamily: 'custom:Title-Font.ttf',
      titleFontFamily: 'custom:Title-Font.ttf',
      artistFontFamily: 'custom:Other.ttf',
    })
    fake.answer('delete_font', null)
    await store.deleteFont('Title-Font.ttf')
    expect(store.customFonts).toEqual([font('Other')])
    expect(store.overlay).toMatchObject({
      fontFamily: 'custom:Title-Font.ttf',
      titleFontFamily: 'sans-serif',
      artistFontFamily: 'custom:Other.ttf',
    })
    expect(calls('delete_font')).toEqual([{ filename: 'Title-Font.ttf' }])
    await settle()
    expect(logLines()).toEqual(['CONFIG Delete font: Title Font'])
  })

  it('changes nothing else when the deleted file is not listed', async () => {
    const store = useConfigStore()
    store.updateOverlay({ titleFontFamily: 'custom:Gone.ttf' })
    fake.answer('delete_font', null)
    await store.deleteFont('Gone.ttf')
    expect(store.overlay.titleFontFamily).toBe('custom:Gone.ttf')
    await settle()
    expect(logLines()).toEqual([])
  })

  it('answers a font as a data URL', async () => {
    fake.answer('get_font_base64', 'data:font/ttf;base64,AAEAAA==')
    await expect(useConfigStore().getFontBase64('A.ttf')).resolves.toBe('data:font/ttf;base64,AAEAAA==')
    expect(calls('get_font_base64')).toEqual([{ filename: 'A.ttf' }])
  })

  it.each([
    ['loadCustomFonts', 'list_fonts', (s: Store) => s.loadCustomFonts(), undefined, 'Failed to load custom fonts:'],
    ['importFont', 'import_font', (s: Store) => s.importFont('/a/B.ttf'), null, 'Failed to import font:'],
    ['deleteFont', 'delete_font', (s: Store) => s.deleteFont('Title-Font.ttf'), undefined, 'Failed to delete font:'],
    ['getFontBase64', 'get_font_base64', (s: Store) => s.getFontBase64('Title-Font.ttf'), null, 'Failed to get font base64:'],
  ])('%s: a failing %s reaches only the console', async (_what, name, act, answer, prefix) => {
    const store = useConfigStore()
    store.customFonts = [font('Title Font')]
    store.updateOverlay({ titleFontFamily: 'custom:Title-Font.ttf' })
    const before = JSON.stringify(store.$state)
    fake.reject(name, 'Font file does not exist')
    await expect(act(store)).resolves.toBe(answer)
    expect(JSON.stringify(store.$state)).toBe(before)
    expect(errors).toHaveBeenCalledWith(prefix, expect.objectContaining({ message: 'Font file does not exist' }))
    await settle()
    expect(logLines()).toEqual([])
  })
})

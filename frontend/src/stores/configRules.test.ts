import { describe, expect, it } from 'vitest'
import { DEFAULT_CONFIG, defaultConfig } from '@/constants'
import {
  applyDeckOrder,
  completeConfig,
  renumberDecks,
  sortDecks,
  withImportedFont,
  withoutDeletedFont,
  withRecentPlaylist,
} from '@/stores/configRules'
import type { Config, Deck, OverlayConfig } from '@/types/records'

const paths = (count: number) => Array.from({ length: count }, (_, i) => `/sets/${i + 1}.json`)

describe('withRecentPlaylist', () => {
  it.each([
    ['into an empty list', [], '/a.json', ['/a.json']],
    ['a new path goes first', ['/a.json', '/b.json'], '/c.json', ['/c.json', '/a.json', '/b.json']],
    ['the third path moves to the front', ['/a.json', '/b.json', '/c.json'], '/c.json', ['/c.json', '/a.json', '/b.json']],
    ['the first path stays alone at the front', ['/a.json', '/b.json'], '/a.json', ['/a.json', '/b.json']],
    ['paths differing in case are two entries', ['/Sets/A.json'], '/sets/A.json', ['/sets/A.json', '/Sets/A.json']],
    ['an eleventh path drops the oldest', paths(10), '/new.json', ['/new.json', ...paths(9)]],
    ['a known path among ten drops nothing', paths(10), '/sets/7.json', ['/sets/7.json', ...paths(10).filter((p) => p !== '/sets/7.json')]],
    ['only the first of two equal entries goes', ['/a.json', '/b.json', '/a.json'], '/a.json', ['/a.json', '/b.json', '/a.json']],
  ])('%s', (_what, before, path, after) => {
    const given = [...before]
    expect(withRecentPlaylist(given, path)).toEqual(after)
    expect(given).toEqual(before)
  })
})

const deck = (id: string, order: number): Deck => ({ id, name: id.toUpperCase(), type: 'vinyl', order })
const ids = (decks: Deck[]) => decks.map((d) => `${d.id}:${d.order}`)

describe('deck order rules', () => {
  it('sorts by order, keeping the list order of equal orders', () => {
    const decks = [deck('a', 2), deck('b', 1), deck('c', 2), deck('d', 0)]
    expect(ids(sortDecks(decks))).toEqual(['d:0', 'b:1', 'a:2', 'c:2'])
    expect(ids(decks)).toEqual(['a:2', 'b:1', 'c:2', 'd:0'])
  })

  it.each([
    ['orders already in sequence', [deck('a', 2), deck('b', 3)], ['a:1', 'b:2']],
    ['orders out of sequence follow list positions', [deck('a', 3), deck('b', 1), deck('c', 7)], ['a:1', 'b:2', 'c:3']],
    ['no decks', [], []],
  ])('renumbers %s', (_what, decks, expected) => {
    renumberDecks(decks)
    expect(ids(decks)).toEqual(expected)
  })

  it.each([
    ['all named', ['c', 'a', 'b'], ['a:2', 'b:3', 'c:1']],
    ['unknown ids are skipped but count', ['x', 'b'], ['a:1', 'b:2', 'c:3']],
    ['unnamed decks keep their order', ['c'], ['a:1', 'b:2', 'c:1']],
    ['nothing named', [], ['a:1', 'b:2', 'c:3']],
  ])('reorders with %s', (_what, order, expected) => {
    const decks = [deck('a', 1), deck('b', 2), deck('c', 3)]
    applyDeckOrder(decks, order)
    expect(ids(decks)).toEqual(expected)
  })
})

describe('font rules', () => {
  const font = (name: string, filename = `${name}.ttf`) => ({ name, filename })

  it('adds an imported font in name order', () => {
    const list = [font('Alpha'), font('Delta')]
    expect(withImportedFont(list, font('Charlie')).map((f) => f.name)).toEqual(['Alpha', 'Charlie', 'Delta'])
    expect(list).toHaveLength(2)
  })

  it('compares names as the locale does, not by code unit', () => {
    const sorted = withImportedFont([font('beta'), font('Zulu'), font('Éclat')], font('alpha'))
    expect(sorted.map((f) => f.name)).toEqual(['alpha', 'beta', 'Éclat', 'Zulu'])
  })

  it('replaces the entry of a file imported again instead of listing it twice', () => {
    const list = [font('Title Font', 'Title-Font.ttf'), font('Other')]
    const again = withImportedFont(list, font('Title Font', 'Title-Font.ttf'))
    expect(again.filter((f) => f.filename === 'Title-Font.ttf')).toHaveLength(1)
    expect(again).toHaveLength(2)
  })

  it.each([
    ['the title font', 'custom:A.ttf', 'Georgia', { titleFontFamily: 'sans-serif' }],
    ['the artist font', 'serif', 'custom:A.ttf', { artistFontFamily: 'sans-serif' }],
    ['both', 'custom:A.ttf', 'custom:A.ttf', { titleFontFamily: 'sans-serif', artistFontFamily: 'sans-serif' }],
    ['neither (another font)', 'custom:B.ttf', 'custom:a.ttf', {}],
  ])('a deleted font resets %s', (_what, titleFontFamily, artistFontFamily, changes) => {
    const overlay: OverlayConfig = { ...defaultConfig().overlay, fontFamily: 'custom:A.ttf', titleFontFamily, artistFontFamily }
    expect(withoutDeletedFont(overlay, 'A.ttf')).toEqual(changes)
  })
})

// A configuration as an older version stored it: only the ten style settings it always had.
function olderConfig(overlay: Record<string, unknown> = {}, top: Record<string, unknown> = {}): Config {
  const { language, decks, websocketPort, recentPlaylists } = defaultConfig()
  const d = DEFAULT_CONFIG.overlay
  const base = {
    backgroundColor: d.backgroundColor,
    textColor: d.textColor,
    fontFamily: d.fontFamily,
    fontSize: d.fontSize,
    animation: d.animation,
    animationDuration: d.animationDuration,
    elementSize: d.elementSize,
    showDeckBadge: d.showDeckBadge,
    showQrCode: d.showQrCode,
    showImage: d.showImage,
  }
  return { language, decks, overlay: { ...base, ...overlay }, websocketPort, recentPlaylists, ...top } as unknown as Config
}

describe('completeConfig', () => {
  it('gives an older configuration every setting added since, with the default values', () => {
    // The sidebar state is not completed: the model reads a missing one as expanded.
    const { sidebarCollapsed: _notCompleted, ...expected } = defaultConfig()
    const completed = completeConfig(olderConfig())
    expect(completed).toEqual(expected)
    expect(Object.keys(completed.overlay)).toHaveLength(34)
  })

  it('leaves a complete configuration as it is and does not change the given record', () => {
    const given = defaultConfig()
    const completed = completeConfig(given)
    expect(completed).toEqual(DEFAULT_CONFIG)
    const older = olderConfig({ titleFontFamily: '' })
    const snapshot = JSON.stringify(older)
    completeConfig(older)
    expect(JSON.stringify(older)).toBe(snapshot)
  })

  it.each([
    ['empty title font takes the main font', { titleFontFamily: '', fontFamily: 'Georgia' }, { titleFontFamily: 'Georgia' }],
    ['null title font takes the main font', { titleFontFamily: null, fontFamily: 'Georgia' }, { titleFontFamily: 'Georgia' }],
    ['missing title font without a main font', { fontFamily: '' }, { titleFontFamily: 'sans-serif' }],
    ['a title font is kept', { titleFontFamily: 'Impact', fontFamily: 'Georgia' }, { titleFontFamily: 'Impact' }],
    ['empty artist font takes the main font', { artistFontFamily: '', fontFamily: 'custom:A.ttf' }, { artistFontFamily: 'custom:A.ttf' }],
    ['missing title size takes the main size', { fontSize: 24 }, { titleFontSize: 24 }],
    ['missing title size with a zero main size', { fontSize: 0 }, { titleFontSize: 18 }],
    ['a zero title size is present, so kept', { titleFontSize: 0 }, { titleFontSize: 0 }],
    ['empty title colour takes the text colour', { titleColor: '', textColor: '#eeeeee' }, { titleColor: '#eeeeee' }],
    ['empty title colour without a text colour', { titleColor: '', textColor: '' }, { titleColor: '#ffffff' }],
    ['missing artist size from size 20', { fontSize: 20 }, { artistFontSize: 17 }],
    ['missing artist size rounds a half up', { fontSize: 10 }, { artistFontSize: 9 }],
    ['missing artist size from size 30', { fontSize: 30 }, { artistFontSize: 26 }],
    ['missing artist size from size 0', { fontSize: 0 }, { artistFontSize: 15 }],
    ['missing artist size without a main size', { fontSize: undefined }, { artistFontSize: 15 }],
    ['a zero artist size is present, so kept', { artistFontSize: 0 }, { artistFontSize: 0 }],
    ['empty artist colour', { artistColor: '' }, { artistColor: '#cccccc' }],
    ['transparent without opacity', { backgroundColor: 'transparent' }, { backgroundOpacity: 0, backgroundColor: '#000000' }],
    ['a colour without opacity', { backgroundColor: '#123456' }, { backgroundOpacity: 70, backgroundColor: '#123456' }],
    [
      'transparent with an opacity stays',
      { backgroundColor: 'transparent', backgroundOpacity: 40 },
      { backgroundOpacity: 40, backgroundColor: 'transparent' },
    ],
    ['a zero opacity is kept', { backgroundOpacity: 0 }, { backgroundOpacity: 0 }],
    ['empty position', { elementsPosition: '' }, { elementsPosition: 'right' }],
    ['empty alignment', { textAlign: null }, { textAlign: 'left' }],
    [
      'empty stroke colours',
      { titleStrokeColor: '', artistStrokeColor: '' },
      { titleStrokeColor: '#000000', artistStrokeColor: '#000000' },
    ],
    ['empty stack direction', { stackDirection: '' }, { stackDirection: 'down' }],
    ['italics are kept', { titleItalic: true, artistItalic: true }, { titleItalic: true, artistItalic: true }],
    ['zero paddings and radii are kept', { paddingTop: 0, borderBottomRightRadius: 0 }, { paddingTop: 0, borderBottomRightRadius: 0 }],
    [
      'empty badge colours are present, so kept',
      { deckBadgeIconColor: '', deckBadgeTextColor: '' },
      { deckBadgeIconColor: '', deckBadgeTextColor: '' },
    ],
  ])('overlay: %s', (_what, overlay, expected) => {
    expect(completeConfig(olderConfig(overlay)).overlay).toMatchObject(expected)
  })

  it.each([
    ['missing interval', {}, { autoSaveInterval: 30 }],
    ['a zero interval is kept', { autoSaveInterval: 0 }, { autoSaveInterval: 0 }],
    ['empty theme', { theme: '' }, { theme: 'system' }],
    ['null theme', { theme: null }, { theme: 'system' }],
    ['a theme is kept', { theme: 'light' }, { theme: 'light' }],
    [
      'the other members come as they are',
      { language: 'ja', websocketPort: 0, recentPlaylists: ['/x.json'], sidebarCollapsed: true, decks: [] },
      { language: 'ja', websocketPort: 0, recentPlaylists: ['/x.json'], sidebarCollapsed: true, decks: [] },
    ],
  ])('top level: %s', (_what, top, expected) => {
    expect(completeConfig(olderConfig({}, top))).toMatchObject(expected)
  })

  it('completes a configuration without any style settings instead of failing', () => {
    const bare = { ...olderConfig(), overlay: undefined } as unknown as Config
    const overlay = completeConfig(bare).overlay
    expect(overlay).toMatchObject({ titleFontFamily: 'sans-serif', titleFontSize: 18, artistFontSize: 15, backgroundOpacity: 70 })
  })
})

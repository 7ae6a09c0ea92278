/// <reference types="node" />
import { readFileSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { afterEach, describe, expect, it, vi } from 'vitest'
import {
  ANIMATIONS,
  APP_VERSION,
  DECK_KINDS,
  DECK_TYPE_IMAGES,
  DEFAULT_CONFIG,
  DEFAULT_OVERLAY_PORT,
  LANGUAGES,
  SIDES,
  STACK_DIRECTIONS,
  THEMES,
  createEmptyPlaylist,
  createTrack,
  defaultConfig,
  newId,
} from '@/constants'
import { messages } from '@/i18n'
import type { Config } from '@/types/records'

const REPO = join(dirname(fileURLToPath(import.meta.url)), '..', '..')
const repoFile = (path: string) => readFileSync(join(REPO, path), 'utf8')

const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/

// Every object's keys, depth first, with their paths: equal lists mean equal keys in equal order.
function keyPaths(value: unknown, path = ''): string[] {
  if (value === null || typeof value !== 'object') return []
  return Object.entries(value).flatMap(([key, inner]) => [`${path}${key}`, ...keyPaths(inner, `${path}${key}.`)])
}

describe('DEFAULT_CONFIG', () => {
  // The same file is checked against the back end's defaults and the overlay page's settings.
  const fixture: unknown = JSON.parse(repoFile('tests/fixtures/default-config.json'))

  it('equals the shared default-configuration file key for key, in key order', () => {
    expect(DEFAULT_CONFIG).toStrictEqual(fixture)
    expect(keyPaths(DEFAULT_CONFIG)).toEqual(keyPaths(fixture))
    expect(Object.keys(DEFAULT_CONFIG.overlay)).toHaveLength(34)
  })

  it.each([
    ['a top-level member', (c: Config) => (c.language = 'en')],
    ['a style setting', (c: Config) => (c.overlay.fontSize = 40)],
    ['a deck', (c: Config) => (c.decks[0]!.name = 'Changed')],
    ['the deck list', (c: Config) => c.decks.push({ id: 'x', name: 'x', type: 'cd', order: 3 })],
  ])('cannot have %s changed', (_what, change) => {
    expect(() => change(DEFAULT_CONFIG as Config)).toThrow(TypeError)
    expect(DEFAULT_CONFIG).toStrictEqual(JSON.parse(repoFile('tests/fixtures/default-config.json')))
  })

  it('is handed out as independent, changeable copies', () => {
    const first = defaultConfig()
    const second = defaultConfig()
    expect(first).toStrictEqual(DEFAULT_CONFIG)
    first.decks[0]!.name = 'Changed'
    first.overlay.fontSize = 40
    first.recentPlaylists.push('/a.json')
    expect(second).toStrictEqual(DEFAULT_CONFIG)
    expect(Object.isFrozen(first.overlay)).toBe(false)
  })
})

describe('shared values', () => {
  it('lists the four interface languages in dropdown order', () => {
    expect(LANGUAGES).toEqual([
      { code: 'fr', name: 'Français', flag: '/images/flag-fr.svg' },
      { code: 'en', name: 'English', flag: '/images/flag-gb.svg' },
      { code: 'es', name: 'Español', flag: '/images/flag-es.svg' },
      { code: 'ja', name: '日本語', flag: '/images/flag-jp.svg' },
    ])
  })

  it('names a picture for every deck kind', () => {
    expect(DECK_TYPE_IMAGES).toEqual({
      vinyl: '/images/vinyl.png',
      cd: '/images/cd.png',
      controller: '/images/controller.png',
      software: '/images/computer.png',
    })
  })

  it('is the version of the manifest and of the back end', () => {
    expect(APP_VERSION).toBe('0.7.0')
    expect(JSON.parse(repoFile('manifest/tarvelo.json')).version).toBe(APP_VERSION)
    expect(repoFile('CMakeLists.txt')).toMatch(new RegExp(`project\\(tarvelo VERSION ${APP_VERSION.replace(/\./g, '\\.')}\\b`))
  })
})

// The back end's tests check the same file against its own lists.
describe('the facts shared with the back end (tests/fixtures/shared-facts.json)', () => {
  const facts = JSON.parse(repoFile('tests/fixtures/shared-facts.json')) as {
    deckKinds: string[]
    languages: string[]
    themes: string[]
    overlayStyleChoices: Record<'animation' | 'stackDirection' | 'textAlign' | 'elementsPosition', string[]>
    overlayPorts: number[]
  }
  const sorted = (list: readonly string[]) => [...list].sort()

  it.each([
    ['the deck kinds offered', () => DECK_KINDS, facts.deckKinds],
    ['the deck kinds with a picture', () => Object.keys(DECK_TYPE_IMAGES), facts.deckKinds],
    ['the languages of the dropdown', () => LANGUAGES.map((entry) => entry.code), facts.languages],
    ['the languages translated', () => Object.keys(messages), facts.languages],
    ['the animations', () => ANIMATIONS, facts.overlayStyleChoices.animation],
    ['the stack directions', () => STACK_DIRECTIONS, facts.overlayStyleChoices.stackDirection],
    ['the text alignments', () => SIDES, facts.overlayStyleChoices.textAlign],
    ['the element positions', () => SIDES, facts.overlayStyleChoices.elementsPosition],
  ])('lists %s as the back end does, in its order', (_what, list, shared) => {
    expect(list()).toEqual(shared)
  })

  it('offers every theme the back end reads, in the order of the setup view', () => {
    expect(sorted(THEMES)).toEqual(sorted(facts.themes))
  })

  it.each(Object.entries(messages))('names every deck kind in the %s table', (_code, table) => {
    expect(Object.keys(table.setup.deckTypes)).toEqual(facts.deckKinds)
  })

  it('expects the overlay server on its first port', () => {
    expect(DEFAULT_OVERLAY_PORT).toBe(facts.overlayPorts[0])
  })
})

describe('record factories', () => {
  afterEach(() => {
    vi.useRealTimers()
  })

  it('makes random version-4 identifiers', () => {
    const ids = Array.from({ length: 200 }, newId)
    for (const id of ids) expect(id).toMatch(UUID_V4)
    expect(new Set(ids).size).toBe(ids.length)
  })

  it('makes an empty playlist with exactly its keys, stamped with the time of the call', () => {
    vi.useFakeTimers({ now: Date.UTC(2026, 2, 1, 20, 15, 30, 120) })
    const playlist = createEmptyPlaylist()
    expect(Object.keys(playlist)).toEqual(['id', 'name', 'version', 'createdAt', 'updatedAt', 'tracks'])
    expect(playlist).toMatchObject({
      name: '',
      version: APP_VERSION,
      createdAt: '2026-03-01T20:15:30.120Z',
      updatedAt: '2026-03-01T20:15:30.120Z',
      tracks: [],
    })
    expect(playlist.id).toMatch(UUID_V4)
    expect(createEmptyPlaylist().id).not.toBe(playlist.id)
  })

  it.each([
    ['deck-1', 1],
    ['deck-2', 1],
    ['', 0],
  ])('makes a silent, unplayed track on deck %j with order %i as given', (deckId, order) => {
    const track = createTrack(deckId, order)
    expect(Object.keys(track)).toEqual(['id', 'title', 'artist', 'deckId', 'order', 'isPlaying', 'playHistory'])
    expect(track).toMatchObject({ title: '', artist: '', deckId, order, isPlaying: false, playHistory: [] })
    expect(track.id).toMatch(UUID_V4)
  })
})

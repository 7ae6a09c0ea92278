import { describe, expect, it, vi } from 'vitest'
import { APP_VERSION } from '@/constants'
import { useConfigStore } from '@/stores/config'
import { usePlaylistStore } from '@/stores/playlist'
import { samplePlaylist, sampleTrack, sampleDecks } from '@/testing/fixtures'
import { playlistTestBed, T0, iso, settle } from '@/testing/playlistSession'

const { broadcasts, actions, storeWith } = playlistTestBed()

describe('saving', () => {
  it('prepares a copy with the version, the time and the configured decks, leaving the session as is', () => {
    const store = usePlaylistStore()
    store.loadPlaylist(samplePlaylist({ version: '0.1.0' }), '/sets/a.json')
    useConfigStore().setDecks([sampleDecks()[1]!])
    vi.advanceTimersByTime(5000)
    const copy = store.getPlaylistForSave()
    expect(copy).toMatchObject({ version: APP_VERSION, updatedAt: iso(T0 + 5000), decks: [sampleDecks()[1]] })
    expect(store.playlist.version).toBe('0.1.0')
    expect(store.playlist.decks).toHaveLength(2)
  })

  it('keeps the session unsaved when it changed while the save ran', async () => {
    const store = await storeWith([sampleTrack({ id: 'a' })])
    store.setMixName('before')
    const saving = store.beginSave()
    store.startPlaying('a')
    store.markSaved('/sets/new.json', saving)
    expect(store.isDirty).toBe(true)
    expect(store.currentFilePath).toBe('/sets/new.json')
    store.markSaved('/sets/new.json', store.beginSave())
    expect(store.isDirty).toBe(false)
  })

  it('ignores a save that finishes after another playlist was loaded', async () => {
    const store = await storeWith([])
    const saving = store.beginSave()
    store.loadPlaylist(samplePlaylist(), '/sets/other.json')
    store.markSaved('/sets/old.json', saving)
    expect(store.currentFilePath).toBe('/sets/other.json')
  })
})

describe('load and new', () => {
  it('loads the record as is, takes its decks and recording window, and tells the overlay of its playing tracks', async () => {
    const store = usePlaylistStore()
    store.startRecording()
    store.loadPlaylist(samplePlaylist(), '')
    await settle()
    expect(store.currentFilePath).toBeNull()
    expect([store.isRecording, store.recordingStartTime, store.recordingEndTime, store.isDirty]).toEqual([
      false,
      Date.UTC(2026, 2, 1, 20),
      null,
      false,
    ])
    expect(useConfigStore().decks).toEqual(sampleDecks())
    expect(actions().at(-1)).toBe('Load playlist: Friday set (3 tracks, 2 decks)')
    expect(broadcasts()).toEqual([['track-2']])
    store.newPlaylist()
    await settle()
    expect(broadcasts()).toEqual([['track-2'], []])
    expect(store.playlist.tracks).toEqual([])
  })

  it('a recovered session stays unsaved, also after undoing back to it', () => {
    const store = usePlaylistStore()
    store.recoverPlaylist(samplePlaylist(), '/sets/a.json')
    expect([store.isDirty, store.currentFilePath]).toEqual([true, '/sets/a.json'])
    store.addTrack('deck-1')
    store.undo()
    expect(store.isDirty).toBe(true)
  })
})

describe('loading a playlist whose decks are null', () => {
  it('replaces the whole session, keeps the configured decks and logs the load', () => {
    const store = usePlaylistStore()
    store.addTrack('deck-1')
    const decksBefore = [...useConfigStore().decks]
    store.loadPlaylist({ ...samplePlaylist({ name: 'Null decks' }), decks: null as never })
    expect([store.playlist.name, store.isDirty, store.canUndo]).toEqual(['Null decks', false, false])
    expect(useConfigStore().decks).toEqual(decksBefore)
    expect(actions().at(-1)).toMatch(/^Load playlist: Null decks \(\d+ tracks, 0 decks\)$/)
  })
})

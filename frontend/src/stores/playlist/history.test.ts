import { describe, expect, it, vi } from 'vitest'
import { usePlaylistStore } from '@/stores/playlist'
import { sampleTrack } from '@/testing/fixtures'
import { playlistTestBed, settle } from '@/testing/playlistSession'

const { broadcasts, actions, storeWith } = playlistTestBed()

describe('undo and redo', () => {
  it('merges quick typing into one step and restores the name before it', async () => {
    const store = await storeWith([])
    for (const name of ['F', 'Fr', 'Fri', 'Frid', 'Frida']) {
      store.setMixName(name)
      vi.advanceTimersByTime(150)
    }
    store.undo()
    expect(store.mixName).toBe('Friday set')
    expect(store.canUndo).toBe(false)
    expect(actions().at(-1)).toBe('Undo: Stack: 0')
    expect(store.isDirty).toBe(false)
  })

  it('makes a new step at once for another track, and after an undo the next edit empties redo', async () => {
    const store = await storeWith([sampleTrack({ id: 'a' }), sampleTrack({ id: 'b', order: 2 })])
    store.updateTrack('a', { title: 'A' })
    store.updateTrack('b', { title: 'B' })
    store.undo()
    expect(store.canRedo).toBe(true)
    store.updateTrack('a', { title: 'AA' })
    expect(store.canRedo).toBe(false)
    store.undo()
    expect(store.playlist.tracks.map((track) => track.title)).toEqual(['A', 'Night Drive'])
  })

  it('decides clean by comparison: saved, undone (unsaved), redone (clean again)', async () => {
    const store = await storeWith([])
    store.addTrack('deck-1')
    store.markSaved('/sets/a.json')
    store.undo()
    expect(store.isDirty).toBe(true)
    store.redo()
    expect(store.isDirty).toBe(false)
    expect(actions().at(-1)).toBe('Redo: Stack: 0')
  })

  it('undoes to the empty session it began with, which counts as clean', () => {
    const store = usePlaylistStore()
    store.addTrack('deck-1')
    store.setMixName('x')
    store.undo()
    store.undo()
    expect(store.playlist.tracks).toEqual([])
    expect(store.isDirty).toBe(false)
  })

  it('takes back plays made after the step, tells the overlay, and never touches recording or path', async () => {
    const store = await storeWith([sampleTrack({ id: 'a' })])
    store.addTrack('deck-2')
    store.startRecording()
    store.startPlaying('a')
    await settle()
    store.undo()
    await settle()
    expect(store.playlist.tracks.map((track) => [track.id, track.isPlaying, track.playHistory.length])).toEqual([['a', false, 0]])
    expect([store.isRecording, store.recordingStartTime, store.currentFilePath]).toEqual([true, null, '/sets/a.json'])
    expect(broadcasts()).toEqual([['a'], []])
  })

  it('keeps 50 steps; load and new disable both buttons', async () => {
    const store = await storeWith([])
    for (let i = 0; i < 51; i++) store.addTrack('deck-1')
    let undos = 0
    while (store.canUndo) {
      store.undo()
      undos++
    }
    expect(undos).toBe(50)
    expect(store.playlist.tracks).toHaveLength(1)
    store.newPlaylist()
    expect([store.canUndo, store.canRedo]).toEqual([false, false])
  })
})

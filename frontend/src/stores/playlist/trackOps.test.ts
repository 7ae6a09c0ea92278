import { describe, expect, it } from 'vitest'
import { sampleTrack } from '@/testing/fixtures'
import { playlistTestBed } from '@/testing/playlistSession'

const { broadcasts, actions, storeWith } = playlistTestBed()

describe('track edits', () => {
  it('keeps the shown order with numbers 1..n after a drag and a removal', async () => {
    const store = await storeWith([])
    const [a, b, c] = [store.addTrack('deck-1'), store.addTrack('deck-1'), store.addTrack('deck-2')]
    store.reorderTracks([c.id, a.id, b.id])
    store.removeTrack(a.id)
    expect(store.sortedTracks.map((track) => [track.id, track.order])).toEqual([
      [c.id, 1],
      [b.id, 2],
    ])
    expect(actions()[3]).toBe(`Remove track: Untitled (${a.id})`)
  })

  it('keeps the sorted list in step with every renumbering, read between the changes', async () => {
    const store = await storeWith([
      sampleTrack({ id: 'a', order: 1 }),
      sampleTrack({ id: 'b', order: 2 }),
      sampleTrack({ id: 'c', order: 3 }),
    ])
    const shown = () => store.sortedTracks.map((track) => track.id)
    expect(shown()).toEqual(['a', 'b', 'c'])
    store.reorderTracks(['b', 'a', 'c'])
    expect(shown()).toEqual(['b', 'a', 'c'])
    store.updateTrack('c', { order: 0 })
    expect(shown()).toEqual(['c', 'b', 'a'])
    store.undo()
    expect(shown()).toEqual(['b', 'a', 'c'])
    store.undo()
    expect(shown()).toEqual(['a', 'b', 'c'])
    store.redo()
    expect(shown()).toEqual(['b', 'a', 'c'])
    expect(store.sortedTracks[0]).toBe(store.playlist.tracks.find((track) => track.id === 'b'))
  })

  it('tells the overlay when a playing track is removed, and not for a silent one', async () => {
    const store = await storeWith([sampleTrack({ id: 'a', isPlaying: true }), sampleTrack({ id: 'b', order: 2 })])
    store.removeTrack('b')
    store.removeTrack('a')
    expect(broadcasts()).toEqual([[]])
  })

  it('clears optional fields given without a value and never a required one', async () => {
    const store = await storeWith([sampleTrack({ id: 'a', imageUrl: 'x', trackUrl: 'y' })])
    store.updateTrack('a', { imageUrl: undefined, title: undefined, artist: 'New' })
    expect(store.playlist.tracks[0]).toMatchObject({ title: 'Night Drive', artist: 'New', trackUrl: 'y' })
    expect('imageUrl' in store.playlist.tracks[0]!).toBe(false)
  })
})

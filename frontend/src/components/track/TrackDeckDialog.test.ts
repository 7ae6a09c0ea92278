import { describe, expect, it } from 'vitest'
import { mountRow, useTrackRowShell } from '@/testing/trackRow'

useTrackRowShell()

describe('TrackDeckDialog, opened from its row', () => {
  it('chooses a deck from tiles in deck order, marking the current one', async () => {
    const { wrapper, current } = mountRow()
    await wrapper.get('[data-test="deck-box"]').trigger('click')
    const tiles = wrapper.findAll('.deck-tile')
    expect(tiles.map((tile) => tile.text())).toEqual(['Vinyl 1', 'CDJ'])
    expect(tiles[0]!.classes()).toContain('selected')
    await wrapper.get('[data-test="deck-deck-2"]').trigger('click')
    expect(current().deckId).toBe('deck-2')
    expect(wrapper.find('.deck-dialog').exists()).toBe(false)
  })
})

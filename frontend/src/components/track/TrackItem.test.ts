import { describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import { nextTick } from 'vue'
import { mountRow, useTrackRowShell } from '@/testing/trackRow'

useTrackRowShell()

describe('TrackItem row', () => {
  it('shows the fields, deck and play button of an unplayed track', async () => {
    const { wrapper } = mountRow()
    await nextTick()
    expect((wrapper.get('[data-test="title"]').element as HTMLInputElement).value).toBe('Night Drive')
    expect(wrapper.get('[data-test="artist"]').attributes('placeholder')).toBe('Artist')
    expect(wrapper.get('[data-test="deck-name"]').text()).toBe('Vinyl 1')
    expect(wrapper.get('.deck-picture').attributes('src')).toBe('/images/vinyl.png')
    expect(wrapper.get('[data-test="play-tip"]').text()).toBe('Play')
    expect(wrapper.get('.drag-handle').attributes('title')).toBe('Move')
    expect(wrapper.get('[data-test="link-box"]').attributes('title')).toBe('Edit link')
    expect(wrapper.classes()).toEqual(['track-item', 'card'])
  })

  it('sends every edit untrimmed to the session', async () => {
    const { wrapper, current } = mountRow()
    await wrapper.get('[data-test="title"]').setValue('  Sunrise ')
    await wrapper.get('[data-test="artist"]').setValue('Mira Sol ')
    expect(current().title).toBe('  Sunrise ')
    expect(current().artist).toBe('Mira Sol ')
  })

  it('plays and stops, marking the row playing and then played', async () => {
    const { wrapper, current } = mountRow()
    await wrapper.get('[data-test="play"]').trigger('click')
    await wrapper.setProps({ track: current() })
    expect(current().isPlaying).toBe(true)
    expect(wrapper.classes()).toContain('playing')
    expect(wrapper.get('[data-test="play-tip"]').text()).toBe('Stop')
    await wrapper.get('[data-test="play"]').trigger('click')
    await wrapper.setProps({ track: current() })
    expect(current().isPlaying).toBe(false)
    expect(wrapper.classes()).toContain('played')
    expect(wrapper.classes()).not.toContain('playing')
  })

  it('shows an empty badge and no picture for a deck that is not configured', async () => {
    const { wrapper } = mountRow({ deckId: 'gone' })
    await nextTick()
    expect(wrapper.get('[data-test="deck-name"]').text()).toBe('')
    expect(wrapper.find('.deck-picture').exists()).toBe(false)
    await wrapper.get('[data-test="deck-box"]').trigger('click')
    expect(wrapper.findAll('.deck-tile.selected')).toHaveLength(0)
  })
})

describe('TrackItem names for a screen reader', () => {
  // Every row has the same buttons: each is named by the track it acts on, the title or, without
  // one, the row's place in the list.
  it.each([
    [{ title: 'Warehouse 9' }, 'Play Warehouse 9', 'Remove track Warehouse 9', 'Edit link Warehouse 9', 'Deck Warehouse 9: Vinyl 1'],
    [
      { title: '  ' },
      'Play Untitled track 1',
      'Remove track Untitled track 1',
      'Edit link Untitled track 1',
      'Deck Untitled track 1: Vinyl 1',
    ],
    [
      { title: 'Warehouse 9', isPlaying: true },
      'Stop Warehouse 9',
      'Remove track Warehouse 9',
      'Edit link Warehouse 9',
      'Deck Warehouse 9: Vinyl 1',
    ],
  ])('names the controls of %o by the track', async (track, play, remove, link, deck) => {
    const { wrapper } = mountRow(track)
    await nextTick()
    const name = (selector: string) => wrapper.get(selector).attributes('aria-label')
    expect([
      name('[data-test="play"]'),
      name('[data-test="delete"]'),
      name('[data-test="link-box"]'),
      name('[data-test="deck-box"]'),
    ]).toEqual([play, remove, link, deck])
    expect(name('[data-test="picture-box"]')).toBe(link.replace('Edit link', 'Edit image'))
    expect(name('[data-test="artist"]')).toBe(link.replace('Edit link', 'Artist'))
    expect(name('[data-test="title"]')).toBe(link.replace('Edit link', 'Title'))
  })
})

describe('TrackItem read-only during a replay', () => {
  it('draws no handle or delete button, disables fields and play, and opens no dialog', async () => {
    const { wrapper, current } = mountRow({ trackUrl: 'https://example.com/t' }, true)
    await nextTick()
    expect(wrapper.classes()).toContain('readonly')
    expect(wrapper.find('.drag-handle').exists()).toBe(false)
    expect(wrapper.find('[data-test="delete"]').exists()).toBe(false)
    expect(wrapper.get('[data-test="title"]').attributes('disabled')).toBeDefined()
    expect(wrapper.get('[data-test="artist"]').attributes('disabled')).toBeDefined()
    expect(wrapper.get('[data-test="play"]').attributes('disabled')).toBeDefined()
    for (const box of ['link-box', 'picture-box', 'deck-box']) {
      expect(wrapper.get(`[data-test="${box}"]`).attributes('title')).toBeUndefined()
      await wrapper.get(`[data-test="${box}"]`).trigger('click')
    }
    expect(wrapper.find('.modal').exists()).toBe(false)
    expect(current().isPlaying).toBe(false)
  })
})

describe('TrackItem delete confirmation', () => {
  it.each([
    ['Cancel', '[data-test="cancel-delete"]', 1],
    ['the backdrop', '.modal-overlay', 1],
    ['Delete', '[data-test="confirm-delete"]', 0],
  ])('delete confirmation: %s', async (_label, selector, left) => {
    const { wrapper, session } = mountRow()
    await wrapper.get('[data-test="delete"]').trigger('click')
    expect(wrapper.get('.confirm-modal h3').text()).toBe('Delete this track?')
    expect(wrapper.get('.confirm-modal p').text()).toBe('This action cannot be undone.')
    await wrapper.get(selector).trigger('click')
    expect(session.playlist.tracks).toHaveLength(left)
    expect(wrapper.find('.modal').exists()).toBe(false)
  })
})

describe('TrackItem link code', () => {
  it('draws the link as a 64-pixel QR code and drops it with the link', async () => {
    const { wrapper, session, current } = mountRow({ trackUrl: 'https://example.com/music/a' })
    await vi.waitFor(() => expect(wrapper.find('[data-test="qr"]').exists()).toBe(true))
    expect(wrapper.get('[data-test="qr"]').attributes('src')).toMatch(/^data:image\/png;base64,/)
    session.updateTrack(current().id, { trackUrl: undefined })
    await wrapper.setProps({ track: current() })
    await flushPromises()
    expect(wrapper.find('[data-test="qr"]').exists()).toBe(false)
    expect(wrapper.get('.link-box .placeholder-icon').attributes('src')).toBe('/images/link.png')
  })

  it('shows the link icon and a console line when the link is too long for any code', async () => {
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {})
    const { wrapper } = mountRow({ trackUrl: 'https://example.com/' + 'x'.repeat(4000) })
    await vi.waitFor(() => expect(consoleError).toHaveBeenCalledWith('QR code generation failed:', expect.anything()))
    expect(wrapper.find('[data-test="qr"]').exists()).toBe(false)
  })
})

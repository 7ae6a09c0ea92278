import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import { nextTick } from 'vue'
import { useConfigStore } from '@/stores/config'
import { usePlaylistStore } from '@/stores/playlist'
import { installFakeShell, type FakeShell } from '@/testing/fakeShell'
import { sampleConfig } from '@/testing/fixtures'
import { freshPinia, mountView } from '@/testing/mountView'
import type { Track } from '@/types/records'
import TrackItem from './TrackItem.vue'

let shell: FakeShell

beforeEach(() => {
  shell = installFakeShell()
  for (const name of ['log_action', 'log_info', 'broadcast_playing_update', 'broadcast_decks_config']) shell.answer(name, null)
})

afterEach(() => {
  shell.uninstall()
  shell.assertNoSurprises()
})

/** A row for the session's only track, kept in step with the session as the editor does. */
function mountRow(track: Partial<Track> = {}, readonly = false) {
  const pinia = freshPinia()
  useConfigStore().loadConfig(sampleConfig())
  const session = usePlaylistStore()
  const id = session.addTrack('deck-1').id
  session.updateTrack(id, { title: 'Night Drive', ...track })
  const current = () => session.playlist.tracks[0]!
  const wrapper = mountView(TrackItem, { props: { track: current(), readonly } }, pinia)
  return { wrapper, session, current }
}

describe('TrackItem row', () => {
  it('shows the fields, deck and play button of an unplayed track', async () => {
    const { wrapper } = mountRow()
    await nextTick()
    expect((wrapper.get('[data-test="title"]').element as HTMLInputElement).value).toBe('Night Drive')
    expect(wrapper.get('[data-test="artist"]').attributes('placeholder')).toBe('Artist')
    expect(wrapper.get('[data-test="deck-name"]').text()).toBe('Vinyl 1')
    expect(wrapper.get('.deck-picture').attributes('src')).toBe('/images/vinyl.png')
    expect(wrapper.get('[data-test="play"]').attributes('title')).toBe('Play')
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
    expect(wrapper.get('[data-test="play"]').attributes('title')).toBe('Stop')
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

describe('TrackItem dialogs', () => {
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

  it.each([
    ['saves a trimmed address', '  https://example.com/music/a  ', 'https://example.com/music/a', ''],
    ['takes any scheme that parses', 'spotify:track:1', 'spotify:track:1', ''],
    ['removes the link for blanks', '   ', undefined, ''],
    ['refuses plain words and keeps the link', 'plain words', 'https://old.example/x', 'Invalid URL'],
  ])('link dialog %s', async (_label, typed, stored, error) => {
    const { wrapper, current } = mountRow({ trackUrl: 'https://old.example/x' })
    await wrapper.get('[data-test="link-box"]').trigger('click')
    const input = wrapper.get('[data-test="link-input"]')
    expect((input.element as HTMLInputElement).value).toBe('https://old.example/x')
    await input.setValue(typed)
    await input.trigger('keydown', { key: 'Enter' })
    expect(current().trackUrl).toBe(stored)
    expect(wrapper.find('[data-test="link-error"]').exists() ? wrapper.get('[data-test="link-error"]').text() : '').toBe(error)
    expect(wrapper.find('.link-dialog').exists()).toBe(error !== '')
  })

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

describe('TrackItem picture dialog', () => {
  it.each([
    ['blanks', '   ', 'Invalid URL'],
    ['a relative address', 'pictures/a.png', 'Invalid URL'],
  ])('refuses %s without probing', async (_label, typed, error) => {
    const { wrapper, current } = mountRow()
    await wrapper.get('[data-test="picture-box"]').trigger('click')
    await wrapper.get('[data-test="picture-address"]').setValue(typed)
    await wrapper.get('[data-test="picture-load"]').trigger('click')
    expect(wrapper.get('[data-test="picture-error"]').text()).toBe(error)
    expect(current().imageUrl).toBeUndefined()
  })

  it('removes a picture only after its confirmation, which sits on top of the dialog', async () => {
    const { wrapper, current } = mountRow({ imageBase64: 'data:image/jpeg;base64,AAAA', imageUrl: undefined })
    await wrapper.get('[data-test="picture-box"]').trigger('click')
    expect(wrapper.get('.current-picture').attributes('src')).toBe('data:image/jpeg;base64,AAAA')
    await wrapper.get('[data-test="remove-picture"]').trigger('click')
    expect(wrapper.findAll('.modal')).toHaveLength(2)
    await wrapper.get('[data-test="cancel-delete-picture"]').trigger('click')
    expect(wrapper.findAll('.modal')).toHaveLength(1)
    expect(current().imageBase64).toBe('data:image/jpeg;base64,AAAA')
    await wrapper.get('[data-test="remove-picture"]').trigger('click')
    await wrapper.get('[data-test="confirm-delete-picture"]').trigger('click')
    expect(wrapper.findAll('.modal')).toHaveLength(0)
    expect(current().imageBase64).toBeUndefined()
    expect(current().imageUrl).toBeUndefined()
  })

  it('empties the address and its error each time it opens', async () => {
    const { wrapper } = mountRow()
    await wrapper.get('[data-test="picture-box"]').trigger('click')
    await wrapper.get('[data-test="picture-address"]').setValue('nope')
    await wrapper.get('[data-test="picture-load"]').trigger('click')
    await wrapper.get('[data-test="close-picture"]').trigger('click')
    await wrapper.get('[data-test="picture-box"]').trigger('click')
    expect((wrapper.get('[data-test="picture-address"]').element as HTMLInputElement).value).toBe('')
    expect(wrapper.find('[data-test="picture-error"]').exists()).toBe(false)
  })
})

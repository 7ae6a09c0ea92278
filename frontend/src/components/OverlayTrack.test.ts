import { beforeEach, describe, expect, it } from 'vitest'
import type { VueWrapper } from '@vue/test-utils'
import { useConfigStore } from '@/stores/config'
import { useFakeShell } from '@/testing/fakeShell'
import { sampleConfig, sampleTrack } from '@/testing/fixtures'
import { mountView } from '@/testing/mountView'
import type { OverlayConfig, Track } from '@/types/records'
import OverlayTrack from './OverlayTrack.vue'

const shell = useFakeShell()

beforeEach(() => {
  shell.answer('log_action', null)
})

const FULL: Partial<Track> = {
  imageBase64: 'data:image/png;base64,AAAA',
  imageUrl: 'https://example.com/cover.jpg',
  trackUrl: 'https://example.com/track?id=1',
}

function item(track: Partial<Track>, overlay: Partial<OverlayConfig> = {}): VueWrapper {
  const wrapper = mountView(OverlayTrack, { props: { track: sampleTrack(track) } })
  const config = sampleConfig()
  useConfigStore().loadConfig({ ...config, overlay: { ...config.overlay, ...overlay } })
  return wrapper
}

function elements(wrapper: VueWrapper): string[] {
  return wrapper.findAll('.track-element').map((node) => node.classes().filter((name) => name !== 'track-element')[0]!)
}

describe('OverlayTrack', () => {
  it('draws picture, deck badge and QR code in this order, each an element box', async () => {
    const wrapper = item(FULL, { elementSize: 72 })
    await wrapper.vm.$nextTick()
    expect(elements(wrapper)).toEqual(['image', 'deck-badge', 'qr-code'])
    expect(wrapper.get('.image img').attributes('src')).toBe('data:image/png;base64,AAAA')
    expect(wrapper.get('.qr-code img').attributes()).toMatchObject({
      alt: 'QR',
      // From the overlay server, on the port it is known by (the first one until it says).
      src: 'http://127.0.0.1:9876/v1/create-qr-code/?size=200x200&data=https%3A%2F%2Fexample.com%2Ftrack%3Fid%3D1',
    })
    expect(wrapper.get('.deck-badge-name').text()).toBe('Vinyl 1')
    expect(wrapper.get('.deck-badge-icon').attributes('style')).toContain('/images/vinyl.png')
    for (const box of wrapper.findAll('.track-element')) expect(box.attributes('style')).toContain('width: 72px; height: 72px')
  })

  it.each<[string, Partial<Track>, Partial<OverlayConfig>, string[]]>([
    ['the address when there is no embedded picture', { ...FULL, imageBase64: '' }, {}, ['image', 'deck-badge', 'qr-code']],
    ['no picture with the pictures off', FULL, { showImage: false }, ['deck-badge', 'qr-code']],
    ['no badge with the badge off', FULL, { showDeckBadge: false }, ['image', 'qr-code']],
    ['no QR code with the QR codes off', FULL, { showQrCode: false }, ['image', 'deck-badge']],
    ['no QR code without a link', { ...FULL, trackUrl: '' }, {}, ['image', 'deck-badge']],
    ['no picture without any', { trackUrl: FULL.trackUrl }, {}, ['deck-badge', 'qr-code']],
    ['no badge for a deck that no longer exists', { ...FULL, deckId: 'removed' }, {}, ['image', 'qr-code']],
  ])('shows %s', async (_label, track, overlay, shown) => {
    const wrapper = item(track, overlay)
    await wrapper.vm.$nextTick()
    expect(elements(wrapper)).toEqual(shown)
  })

  it('uses the address when the embedded picture is empty', async () => {
    const wrapper = item({ ...FULL, imageBase64: '' })
    await wrapper.vm.$nextTick()
    expect(wrapper.get('.image img').attributes('src')).toBe('https://example.com/cover.jpg')
  })

  it.each([
    [{ elementsPosition: 'left', textAlign: 'left' }, ['track', 'elements-left']],
    [{ elementsPosition: 'right', textAlign: 'right' }, ['track', 'text-right']],
    [{ elementsPosition: 'right', textAlign: 'left' }, ['track']],
  ] as const)('takes the sides %j as the classes %j', async (overlay, classes) => {
    const wrapper = item(FULL, overlay)
    await wrapper.vm.$nextTick()
    expect(wrapper.get('.track').classes()).toEqual(classes)
  })

  it('takes paddings, corners and badge colours from the settings', async () => {
    const wrapper = item(FULL, {
      paddingTop: 0,
      paddingLeft: 20,
      borderTopLeftRadius: 16,
      deckBadgeTextColor: '#ff0000',
      deckBadgeIconColor: '#00ff00',
    })
    await wrapper.vm.$nextTick()
    const style = (wrapper.get('.track').element as HTMLElement).style
    expect([style.paddingTop, style.paddingRight, style.paddingBottom, style.paddingLeft]).toEqual(['0px', '12px', '8px', '20px'])
    expect(style.borderTopLeftRadius).toBe('16px')
    expect(style.borderBottomRightRadius).toBe('4px')
    expect(wrapper.get('.deck-badge-name').attributes('style')).toContain('color: #ff0000')
    expect(wrapper.get('.deck-badge-icon').attributes('style')).toContain('background-color: #00ff00')
  })

  it('shows title, artist and deck name as text, never as markup', async () => {
    const wrapper = item({ title: '<b>Bold</b>', artist: '<img src=x onerror=alert(1)>' })
    useConfigStore().updateDeck('deck-1', { name: '<i>Deck</i>' })
    await wrapper.vm.$nextTick()
    expect(wrapper.get('.track-title').text()).toBe('<b>Bold</b>')
    expect(wrapper.get('.track-artist').text()).toBe('<img src=x onerror=alert(1)>')
    expect(wrapper.get('.deck-badge-name').text()).toBe('<i>Deck</i>')
    expect(wrapper.find('.track-text b, .track-text img, .deck-badge i').exists()).toBe(false)
  })

  it('leaves the box of a picture that cannot be fetched empty', async () => {
    const wrapper = item(FULL)
    await wrapper.vm.$nextTick()
    await wrapper.get('.qr-code img').trigger('error')
    expect(wrapper.find('.qr-code img').exists()).toBe(false)
    expect(wrapper.find('.qr-code').exists()).toBe(true)
    expect(wrapper.find('.image img').exists()).toBe(true)
  })
})

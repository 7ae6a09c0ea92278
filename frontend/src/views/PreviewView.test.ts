import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { enableAutoUnmount, flushPromises, type VueWrapper } from '@vue/test-utils'
import { nextTick } from 'vue'
import { WS_EVENT_NAMES } from '@/testing/wsEvents'
import { useRemoteEvents } from '@/session/remoteEvents'
import { useConfigStore } from '@/stores/config'
import { usePlaylistStore } from '@/stores/playlist'
import { installFakeShell, type FakeShell } from '@/testing/fakeShell'
import { sampleConfig, samplePlaylist, sampleTrack } from '@/testing/fixtures'
import { mountView } from '@/testing/mountView'
import type { Config, OverlayConfig, Track } from '@/types/records'
import PreviewView from './PreviewView.vue'

let shell: FakeShell

enableAutoUnmount(afterEach)

beforeEach(() => {
  shell = installFakeShell()
  shell.answerNull('log_action', 'broadcast_playing_update')
})

afterEach(() => {
  document.head.querySelectorAll('style').forEach((node) => node.remove())
  shell.uninstall()
  shell.assertNoSurprises()
})

const PLAYING: Track[] = [
  sampleTrack({
    id: 'a',
    title: 'First',
    order: 1,
    isPlaying: true,
    imageUrl: 'https://example.com/a.jpg',
    trackUrl: 'https://example.com/a',
  }),
  sampleTrack({ id: 'b', title: 'Second', order: 2, isPlaying: true, deckId: 'deck-2' }),
  sampleTrack({ id: 'c', title: 'Third', order: 3, isPlaying: true }),
]

async function showPreview(tracks: Track[], overlay: Partial<OverlayConfig> = {}, config: Partial<Config> = {}) {
  // The real transition group, so that the classes of the animations can be seen.
  const wrapper = mountView(PreviewView, { global: { stubs: { teleport: true, 'transition-group': false } } })
  const store = useConfigStore()
  store.loadConfig(sampleConfig({ overlay: { ...sampleConfig().overlay, titleFontFamily: 'sans-serif', ...overlay }, ...config }))
  const session = usePlaylistStore()
  session.loadPlaylist(samplePlaylist({ tracks, decks: undefined }))
  await flushPromises()
  return { wrapper, store, session }
}

function titles(wrapper: VueWrapper): string[] {
  return wrapper.findAll('.tracks-group .track-title').map((node) => node.text())
}

describe('PreviewView', () => {
  it('says that nothing plays, in a frame as tall as the decks need', async () => {
    const { wrapper } = await showPreview([])
    expect(wrapper.get('.page-title').text()).toBe('Overlay preview')
    expect(wrapper.get('.description').text()).toBe('Preview of what will be displayed in OBS')
    expect(wrapper.get('.no-playing').text()).toBe('No track playing')
    expect(wrapper.get('.preview-area').attributes('style')).toContain('min-height: 240px')
    expect(wrapper.findAll('.track')).toHaveLength(0)
  })

  it.each([
    ['down', ['First', 'Second', 'Third'], false],
    ['up', ['Third', 'Second', 'First'], true],
  ] as const)('stacks the playing tracks %s', async (stackDirection, order, stackUp) => {
    const { wrapper } = await showPreview(PLAYING, { stackDirection })
    expect(titles(wrapper)).toEqual(order)
    expect(wrapper.get('.tracks-group').classes('stack-up')).toBe(stackUp)
    expect(wrapper.find('.no-playing').exists()).toBe(false)
  })

  it('sets the area from the settings and follows every change', async () => {
    const { wrapper, store } = await showPreview(PLAYING, {
      textColor: '#eeeeee',
      fontFamily: 'Georgia',
      fontSize: 20,
      animationDuration: 700,
    })
    const style = wrapper.get('.preview-area').attributes('style')
    expect(style).toContain('--animation-duration: 700ms')
    expect(style).toContain('color: #eeeeee')
    expect(style).toContain('font-family: Georgia')
    expect(style).toContain('font-size: 20px')
    expect(style).toContain('--overlay-bg: rgba(0, 0, 0, 0.7)')

    store.updateOverlay({ textAlign: 'right', elementSize: 80 })
    await nextTick()
    expect(wrapper.get('.tracks-group').classes()).toContain('align-right')
    expect(wrapper.findAll('.track').every((item) => item.classes('text-right'))).toBe(true)
    expect(wrapper.get('.preview-area').attributes('style')).toContain('min-height: 280px')
  })

  it('lets tracks enter and leave as the session plays them', async () => {
    const { wrapper, session } = await showPreview(PLAYING.slice(0, 1), { animation: 'none' })
    expect(titles(wrapper)).toEqual(['First'])
    session.loadPlaylist(samplePlaylist({ tracks: PLAYING.slice(1), decks: undefined }))
    await nextTick()
    expect(titles(wrapper)).toEqual(['Second', 'Third'])
  })

  it.each([
    ['fade', true],
    ['slide', true],
    ['none', false],
  ] as const)('animates an entering item with "%s": %s', async (animation, animated) => {
    const { wrapper, session } = await showPreview([], { animation })
    session.loadPlaylist(samplePlaylist({ tracks: PLAYING.slice(0, 1), decks: undefined }))
    await nextTick()
    const classes = wrapper.get('.track').classes()
    expect(classes.includes(`preview-${animation}-enter-active`)).toBe(animated)
    expect(classes.some((name) => name.includes('enter'))).toBe(animated)
  })

  it('loads a custom title font into the page', async () => {
    shell.answer('get_font_base64', 'data:font/otf;base64,AAAA')
    const { wrapper } = await showPreview(PLAYING, { titleFontFamily: 'custom:Club_Face.otf' })
    await flushPromises()
    expect(shell.invocations.filter((call) => call.name === 'get_font_base64').map((call) => call.args)).toEqual([
      { filename: 'Club_Face.otf' },
    ])
    expect(document.head.querySelector('style')?.textContent).toContain("font-family: 'Club Face'")
    expect(wrapper.get('.preview-area').attributes('style')).toContain("--title-font-family: 'Club Face'")
  })

  it('gives the overlay address with the configured port until the server says which port it took', async () => {
    vi.spyOn(console, 'log').mockImplementation(() => {})
    shell.allowEvents(...WS_EVENT_NAMES)
    shell.answer('get_ws_status', { ready: false, port: 9876, connected_clients: 0 })
    shell.answer('broadcast_overlay_config', null)
    const { wrapper } = await showPreview([])
    expect(wrapper.get('.overlay-url').text()).toBe('http://localhost:9900/trvl')

    const remote = useRemoteEvents()
    await remote.setupListeners()
    shell.emit('ws:server-status', { connected_clients: 0, port: 9877 })
    await nextTick()
    expect(wrapper.get('.overlay-url').text()).toBe('http://localhost:9877/trvl')
    remote.cleanup()
  })
})

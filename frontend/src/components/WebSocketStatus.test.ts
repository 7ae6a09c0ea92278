import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import { i18n } from '@/i18n'
import { useRemoteEvents } from '@/session/remoteEvents'
import { installFakeShell, type FakeShell } from '@/testing/fakeShell'
import { freshPinia, mountView } from '@/testing/mountView'
import { WS_EVENT_NAMES } from '@/testing/wsEvents'
import { announce, announcements } from '@/composables/useAnnouncer'
import WebSocketStatus from './WebSocketStatus.vue'

// The status is only ever written by the remote-control bridge, so the tests drive it the same
// way: through the server's events. Each test starts from a fresh store, offline.
let shell: FakeShell
let remote: ReturnType<typeof useRemoteEvents>

beforeEach(async () => {
  shell = installFakeShell()
  shell.allowEvents(...WS_EVENT_NAMES)
  shell.answer('get_ws_status', { ready: false, port: 9876, connected_clients: 0 })
  shell.answerNull('broadcast_overlay_config', 'broadcast_recording_status', 'broadcast_playing_update', 'broadcast_decks_config')
  freshPinia()
  remote = useRemoteEvents()
  await remote.setupListeners()
})

afterEach(() => {
  remote.cleanup()
  shell.uninstall()
  shell.assertNoSurprises()
})

async function status(collapsed: boolean, events: [string, unknown][], language: 'en' | 'fr' | 'ja' = 'en') {
  const wrapper = mountView(WebSocketStatus, { props: { collapsed } })
  i18n.global.locale.value = language
  for (const [name, payload] of events) shell.emit(name, payload)
  await flushPromises()
  return wrapper.get('.ws-status')
}

describe('WebSocketStatus', () => {
  it.each<[string, [string, unknown][], string, string, string]>([
    ['offline', [], 'status-offline', 'Offline', 'WebSocket server is not running'],
    [
      'waiting',
      [['ws:server-status', { connected_clients: 0, port: 9876 }]],
      'status-waiting',
      'Waiting...',
      'WebSocket :9876 - 0 client(s)',
    ],
    [
      'connected',
      [
        ['ws:server-status', { connected_clients: 0, port: 9876 }],
        ['ws:client-connected', { client_count: 2 }],
      ],
      'status-connected',
      '2 connected',
      'WebSocket :9876 - 2 client(s)',
    ],
    [
      'back to waiting',
      [
        ['ws:server-status', { connected_clients: 1, port: 9900 }],
        ['ws:client-disconnected', { client_count: 0 }],
      ],
      'status-waiting',
      'Waiting...',
      'WebSocket :9900 - 0 client(s)',
    ],
  ])('%s', async (_label, events, cssClass, text, tooltip) => {
    const indicator = await status(false, events)
    expect(indicator.classes()).toContain(cssClass)
    expect(indicator.get('.status-text').text()).toBe(text)
    expect(indicator.attributes('title')).toBe(tooltip)
  })

  it.each([
    ['ja', '3 接続中'],
    ['fr', '3 connecté(s)'],
    ['en', '3 connected'],
  ] as const)('speaks the interface language (%s)', async (language, text) => {
    const indicator = await status(false, [['ws:server-status', { connected_clients: 3, port: 9876 }]], language)
    expect(indicator.get('.status-text').text()).toBe(text)
  })

  it('shows the dot alone when collapsed, tooltip kept', async () => {
    const indicator = await status(true, [['ws:server-status', { connected_clients: 3, port: 9876 }]])
    expect(indicator.classes()).toContain('collapsed')
    expect(indicator.find('.status-text').exists()).toBe(false)
    expect(indicator.find('.status-dot').exists()).toBe(true)
    expect(indicator.attributes('title')).toBe('WebSocket :9876 - 3 client(s)')
  })

  it('tells a screen reader each change of the connection, and nothing when the language changes', async () => {
    await status(false, [
      ['ws:server-status', { connected_clients: 0, port: 9876 }],
      ['ws:client-connected', { client_count: 1 }],
    ])
    expect(announcements.value.map((line) => line.text)).toEqual(['Overlay: 1 connected'])
    announce('before')
    i18n.global.locale.value = 'fr'
    await flushPromises()
    expect(announcements.value.map((line) => line.text)).toEqual(['before'])
    shell.emit('ws:client-disconnected', { client_count: 0 })
    await flushPromises()
    expect(announcements.value.map((line) => line.text)).toEqual(['Overlay : En attente...'])
  })
})

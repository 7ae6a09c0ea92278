import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import HomeView from './HomeView.vue'
import { installFakeShell, type FakeShell } from '@/testing/fakeShell'

const SERVER_EVENTS = ['ws:server-status', 'ws:client-connected', 'ws:client-disconnected']

let consoleLog: MockInstance<typeof console.log>

beforeEach(() => {
  consoleLog = vi.spyOn(console, 'log').mockImplementation(() => {})
})

function loggedLines(): string[] {
  return consoleLog.mock.calls.map((args) => args.join(' '))
}

describe('HomeView without the desktop shell', () => {
  it('says so and calls nothing', async () => {
    delete window.__TARVELO__
    const wrapper = mount(HomeView)
    await flushPromises()

    expect(wrapper.find('h1').text()).toBe('Tarvelo')
    expect(wrapper.get('[data-test="ws-status"]').text()).toBe('Desktop shell not available')
    expect(loggedLines()).toEqual([])
    wrapper.unmount()
  })
})

describe('HomeView with the desktop shell', () => {
  let shell: FakeShell

  beforeEach(() => {
    shell = installFakeShell()
    shell.allowEvents(...SERVER_EVENTS)
  })

  afterEach(() => {
    shell.uninstall()
    shell.assertNoSurprises()
  })

  it('subscribes to the server events before asking for the status, then logs and shows it', async () => {
    shell.answer('get_ws_status', { ready: true, port: 9876, connected_clients: 0 })
    const wrapper = mount(HomeView)
    await flushPromises()

    expect(shell.log).toEqual([
      'listen ws:server-status',
      'listen ws:client-connected',
      'listen ws:client-disconnected',
      'invoke get_ws_status',
    ])
    expect(shell.invocations).toEqual([{ name: 'get_ws_status', args: {} }])
    expect(loggedLines()).toEqual([
      '[Tarvelo] get_ws_status ok {"ready":true,"port":9876,"connected_clients":0}',
    ])
    const status = wrapper.get('[data-test="ws-status"]')
    expect(status.text()).toBe('Overlay server: {"ready":true,"port":9876,"connected_clients":0}')
    expect(status.attributes('data-kind')).toBe('ok')
    wrapper.unmount()
  })

  it('shows that it is asking until the answer comes', async () => {
    const answer = shell.hold('get_ws_status')
    const wrapper = mount(HomeView)
    await flushPromises()
    expect(wrapper.get('[data-test="ws-status"]').attributes('data-kind')).toBe('waiting')
    expect(loggedLines()).toEqual([])

    answer.resolve({ ready: false, port: 9876, connected_clients: 0 })
    await flushPromises()
    expect(loggedLines()).toEqual([
      '[Tarvelo] get_ws_status ok {"ready":false,"port":9876,"connected_clients":0}',
    ])
    wrapper.unmount()
  })

  it.each([
    ['a bare text', 'Command get_ws_status not found'],
    ['an Error', new Error('Command get_ws_status not found')],
  ])('logs and shows the error text when the call is rejected with %s', async (_label, reason) => {
    shell.reject('get_ws_status', reason)
    const wrapper = mount(HomeView)
    await flushPromises()

    expect(loggedLines()).toEqual(['[Tarvelo] get_ws_status error Command get_ws_status not found'])
    const status = wrapper.get('[data-test="ws-status"]')
    expect(status.text()).toBe('Overlay server status failed: Command get_ws_status not found')
    expect(status.attributes('data-kind')).toBe('error')
    wrapper.unmount()
  })

  it('logs every server event with its payload as JSON', async () => {
    shell.answer('get_ws_status', { ready: true, port: 9877, connected_clients: 0 })
    const wrapper = mount(HomeView)
    await flushPromises()
    consoleLog.mockClear()

    shell.emit('ws:server-status', { connected_clients: 0, port: 9877 })
    shell.emit('ws:client-connected', { client_count: 1 })
    shell.emit('ws:client-disconnected', { client_count: 0 })
    shell.emit('ws:toggle-deck', { deck_id: 'a' })

    expect(loggedLines()).toEqual([
      '[Tarvelo] event ws:server-status {"connected_clients":0,"port":9877}',
      '[Tarvelo] event ws:client-connected {"client_count":1}',
      '[Tarvelo] event ws:client-disconnected {"client_count":0}',
    ])
    wrapper.unmount()
  })

  it('ends its subscriptions when it goes away', async () => {
    shell.answer('get_ws_status', { ready: true, port: 9876, connected_clients: 0 })
    const wrapper = mount(HomeView)
    await flushPromises()
    for (const name of SERVER_EVENTS) expect(shell.listenerCount(name)).toBe(1)

    wrapper.unmount()
    consoleLog.mockClear()
    shell.emit('ws:client-connected', { client_count: 1 })

    for (const name of SERVER_EVENTS) expect(shell.listenerCount(name)).toBe(0)
    expect(loggedLines()).toEqual([])
  })
})

import { beforeEach, describe, expect, it } from 'vitest'
import { CommandError, SHELL_UNAVAILABLE_TEXT, errorText, invoke, isShellAvailable, listen } from './bridge'
import { useFakeShell } from '@/testing/fakeShell'

describe('without the desktop shell', () => {
  beforeEach(() => {
    delete window.__TARVELO__
  })

  it('reports the shell as missing and refuses calls with a clear error', async () => {
    expect(isShellAvailable()).toBe(false)
    await expect(invoke('get_ws_status', {})).rejects.toThrow(SHELL_UNAVAILABLE_TEXT)
    expect(() => listen('ws:server-status', () => {})).toThrow(SHELL_UNAVAILABLE_TEXT)
  })
})

describe('with the desktop shell', () => {
  const shell = useFakeShell()

  it('sees the injected bridge', () => {
    expect(isShellAvailable()).toBe(true)
  })

  it.each([
    ['an object, key order kept', { ready: true, port: 9877, connected_clients: 2 }],
    ['an array', [1, 'two', null]],
    ['null', null],
    ['false', false],
    ['zero', 0],
    ['an empty string', ''],
  ])('resolves with the answer unchanged: %s', async (_label, answer) => {
    shell.answer('some_command', answer)
    const result = await invoke('some_command', { filePath: '/tmp/a b.json', deckId: 'deck-1' })
    expect(result).toStrictEqual(answer)
    if (answer !== null && typeof answer === 'object' && !Array.isArray(answer)) {
      expect(Object.keys(result as object)).toEqual(Object.keys(answer))
    }
    expect(shell.invocations).toEqual([{ name: 'some_command', args: { filePath: '/tmp/a b.json', deckId: 'deck-1' } }])
  })

  it('sends an empty object when no arguments are given', async () => {
    shell.answer('get_ws_status', null)
    await invoke('get_ws_status')
    expect(shell.invocations).toEqual([{ name: 'get_ws_status', args: {} }])
  })

  it.each([
    ['a bare text', 'Failed to read file: No such file or directory', 'Failed to read file: No such file or directory'],
    ['an Error', new Error('Command nope not found'), 'Command nope not found'],
    ['an object with a message', { message: 'Font file does not exist' }, 'Font file does not exist'],
    ['an empty text', '', ''],
  ])('rejects with a CommandError carrying the text when the shell rejects with %s', async (_label, reason, text) => {
    shell.reject('load_config', reason)
    const error = await invoke('load_config', {}).catch((e: unknown) => e)
    expect(error).toBeInstanceOf(CommandError)
    expect((error as CommandError).message).toBe(text)
    expect((error as CommandError).command).toBe('load_config')
  })

  it('turns a shell that throws instead of rejecting into a rejection', async () => {
    window.__TARVELO__ = {
      ...shell.bridge,
      invoke() {
        throw new Error('postMessage failed')
      },
    }
    const pending = invoke('load_config', {})
    await expect(pending).rejects.toBeInstanceOf(CommandError)
    await expect(pending).rejects.toThrow('postMessage failed')
  })

  it('delivers event payloads until the subscription ends', () => {
    shell.allowEvents('ws:client-connected')
    const seen: unknown[] = []
    const unlisten = listen('ws:client-connected', (payload) => seen.push(payload))

    shell.emit('ws:client-connected', { client_count: 1 })
    shell.emit('ws:client-disconnected', { client_count: 0 })
    shell.emit('ws:client-connected', { client_count: 2 })
    unlisten()
    shell.emit('ws:client-connected', { client_count: 3 })

    expect(seen).toEqual([{ client_count: 1 }, { client_count: 2 }])
    expect(shell.listenerCount('ws:client-connected')).toBe(0)
  })
})

describe('errorText', () => {
  const cyclic: Record<string, unknown> = {}
  cyclic.self = cyclic

  it.each([
    ['text', 'Invalid JSON format: x', 'Invalid JSON format: x'],
    ['Error', new TypeError('bad'), 'bad'],
    ['object with a text message', { message: 'gone' }, 'gone'],
    ['object with a non-text message', { message: 42 }, '{"message":42}'],
    ['number', 404, '404'],
    ['null', null, 'null'],
    ['undefined', undefined, 'undefined'],
    ['cyclic object', cyclic, '[object Object]'],
  ])('%s', (_label, reason, text) => {
    expect(errorText(reason)).toBe(text)
  })
})

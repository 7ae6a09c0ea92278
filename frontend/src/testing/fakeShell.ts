// A stand-in for the desktop shell's window.__TARVELO__ object. Every command
// and event a test uses must be set up first; anything else is recorded as
// unexpected (and rejected), and `assertNoSurprises` fails the test, so a call
// the code under test swallows still cannot pass unnoticed.
import { afterEach, beforeEach } from 'vitest'
import type { ShellBridge } from '@/services/bridge'

type Handler = (args: unknown) => unknown

export interface Deferred {
  resolve(value: unknown): void
  reject(reason: unknown): void
}

export interface FakeShell {
  readonly bridge: ShellBridge
  /** Every bridge call in order, e.g. "listen ws:server-status", "invoke get_ws_status". */
  readonly log: string[]
  readonly invocations: { name: string; args: unknown }[]
  answer(name: string, value: unknown): void
  /** Each of `names` answers null: the commands whose answer the code does not read. */
  answerNull(...names: string[]): void
  reject(name: string, reason: unknown): void
  /** The next call of `name` stays pending until the test settles it. */
  hold(name: string): Deferred
  allowEvents(...names: string[]): void
  emit(name: string, payload: unknown): void
  listenerCount(name: string): number
  assertNoSurprises(): void
  uninstall(): void
}

/** The session log's commands, answered null by the set-ups that let the code log at any level. */
export const LOG_COMMANDS = ['log_action', 'log_info', 'log_warning', 'log_error'] as const

export function installFakeShell(): FakeShell {
  const handlers = new Map<string, Handler>()
  const allowedEvents = new Set<string>()
  const listeners = new Map<string, Set<(payload: unknown) => void>>()
  const surprises: string[] = []
  const log: string[] = []
  const invocations: { name: string; args: unknown }[] = []

  const bridge: ShellBridge = {
    invoke(name, args) {
      log.push('invoke ' + name)
      invocations.push({ name, args })
      const handler = handlers.get(name)
      if (handler === undefined) {
        surprises.push('invoke ' + name)
        return Promise.reject(new Error('fake shell: no answer set up for ' + name))
      }
      return new Promise((resolve) => resolve(handler(args)))
    },
    // Read back as the shell reads it, then handled (and recorded) as any other call.
    invokeJson(name, argsJson) {
      let args: unknown
      try {
        args = JSON.parse(typeof argsJson === 'string' ? argsJson : argsJson.join(''))
      } catch (error) {
        surprises.push(`invokeJson ${name}: ${String(error)}`)
        return Promise.reject(new Error('fake shell: arguments of ' + name + ' are not JSON'))
      }
      return bridge.invoke(name, args as object)
    },
    listen(name, callback) {
      log.push('listen ' + name)
      if (!allowedEvents.has(name)) surprises.push('listen ' + name)
      let set = listeners.get(name)
      if (set === undefined) listeners.set(name, (set = new Set()))
      // Each subscription is its own entry, even for the same callback.
      const entry = (payload: unknown) => callback(payload)
      set.add(entry)
      return () => {
        set.delete(entry)
      }
    },
  }

  window.__TARVELO__ = bridge

  return {
    bridge,
    log,
    invocations,
    answer(name, value) {
      handlers.set(name, () => value)
    },
    answerNull(...names) {
      for (const name of names) handlers.set(name, () => null)
    },
    reject(name, reason) {
      handlers.set(name, () => Promise.reject(reason))
    },
    hold(name) {
      let settle: Deferred | undefined
      const pending = new Promise((resolve, reject) => {
        settle = { resolve, reject }
      })
      handlers.set(name, () => pending)
      return settle!
    },
    allowEvents(...names) {
      for (const name of names) allowedEvents.add(name)
    },
    emit(name, payload) {
      for (const callback of [...(listeners.get(name) ?? [])]) callback(payload)
    },
    listenerCount(name) {
      return listeners.get(name)?.size ?? 0
    },
    assertNoSurprises() {
      if (surprises.length > 0) {
        throw new Error('fake shell: calls nobody set up: ' + surprises.join(', '))
      }
    },
    uninstall() {
      delete window.__TARVELO__
    },
  }
}

/**
 * A fresh fake shell for every test of the enclosing suite (or file), removed and checked for
 * surprises after each. The answer stands for whichever fake the running test has, so a suite
 * keeps one name for it: `const fake = useFakeShell()`, then `fake.answer(...)` in the tests.
 */
export function useFakeShell(): FakeShell {
  let current: FakeShell | undefined
  beforeEach(() => {
    current = installFakeShell()
  })
  afterEach(() => {
    // Removed before the check, so a failing check does not leave the bridge to the next test.
    current!.uninstall()
    current!.assertNoSurprises()
  })
  return new Proxy({} as FakeShell, {
    get(_target, key) {
      if (current === undefined) throw new Error('fake shell: used outside a test')
      return Reflect.get(current, key)
    },
  })
}

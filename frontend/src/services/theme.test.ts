import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { effectScope, nextTick, ref } from 'vue'
import type { Theme } from '@/types/records'
import { getSystemTheme, resolveTheme, useTheme } from './theme'

/** A system colour-scheme preference the test can flip; only the dark query is answered. */
class FakeSystemScheme {
  dark: boolean
  readonly listeners = new Set<(event: { matches: boolean }) => void>()

  constructor(dark: boolean) {
    this.dark = dark
  }

  matchMedia = (query: string): MediaQueryList => {
    if (query !== '(prefers-color-scheme: dark)') throw new Error(`unexpected media query ${query}`)
    const isDark = () => this.dark
    const listeners = this.listeners
    return {
      media: query,
      get matches() {
        return isDark()
      },
      addEventListener: (_type: string, listener: (event: { matches: boolean }) => void) => listeners.add(listener),
      removeEventListener: (_type: string, listener: (event: { matches: boolean }) => void) => listeners.delete(listener),
    } as unknown as MediaQueryList
  }

  set(dark: boolean) {
    this.dark = dark
    for (const listener of this.listeners) listener({ matches: dark })
  }
}

const original = Object.getOwnPropertyDescriptor(window, 'matchMedia')
let scheme: FakeSystemScheme

function installMatchMedia(value: unknown) {
  Object.defineProperty(window, 'matchMedia', { value, configurable: true, writable: true })
}

const rootTheme = () => document.documentElement.getAttribute('data-theme')

beforeEach(() => {
  scheme = new FakeSystemScheme(true)
  installMatchMedia(scheme.matchMedia)
  document.documentElement.removeAttribute('data-theme')
})

afterEach(() => {
  if (original) Object.defineProperty(window, 'matchMedia', original)
  else delete (window as { matchMedia?: unknown }).matchMedia
})

function start(initial: Theme) {
  const theme = ref<Theme>(initial)
  const scope = effectScope()
  const service = scope.run(() => useTheme(theme))!
  return { theme, scope, service }
}

describe('resolving a theme', () => {
  it.each([
    ['dark', true, 'dark'],
    ['dark', false, 'dark'],
    ['light', true, 'light'],
    ['light', false, 'light'],
    ['system', true, 'dark'],
    ['system', false, 'light'],
  ] as const)('%s with a dark system preference %s gives %s', (theme, systemDark, expected) => {
    scheme.dark = systemDark
    expect(resolveTheme(theme)).toBe(expected)
  })

  it('takes dark when the web view offers no media queries', () => {
    installMatchMedia(undefined)
    expect(getSystemTheme()).toBe('dark')
    expect(resolveTheme('system')).toBe('dark')
  })
})

describe('useTheme', () => {
  it('leaves the root without a theme until initTheme runs', async () => {
    const { theme } = start('light')
    theme.value = 'dark'
    await nextTick()
    expect(rootTheme()).toBeNull()
  })

  it.each([
    ['dark', true, 'dark'],
    ['light', true, 'light'],
    ['system', true, 'dark'],
    ['system', false, 'light'],
  ] as const)('initTheme applies %s (system dark: %s) as %s at once', (theme, systemDark, expected) => {
    scheme.dark = systemDark
    start(theme).service.initTheme()
    expect(rootTheme()).toBe(expected)
  })

  it('follows every change of the configured theme', async () => {
    const { theme, service } = start('system')
    service.initTheme()
    for (const [next, expected] of [
      ['light', 'light'],
      ['dark', 'dark'],
      ['system', 'dark'],
    ] as const) {
      theme.value = next
      await nextTick()
      expect(rootTheme()).toBe(expected)
    }
  })

  it('follows the system preference while the theme is "system"', () => {
    start('system').service.initTheme()
    scheme.set(false)
    expect(rootTheme()).toBe('light')
    scheme.set(true)
    expect(rootTheme()).toBe('dark')
  })

  it('ignores the system preference while a fixed theme is chosen', async () => {
    const { theme, service } = start('system')
    service.initTheme()
    theme.value = 'dark'
    await nextTick()
    scheme.set(false)
    expect(rootTheme()).toBe('dark')
    theme.value = 'system'
    await nextTick()
    expect(rootTheme()).toBe('light')
  })

  it('attaches one system listener however often initTheme runs', () => {
    const { service } = start('system')
    service.initTheme()
    service.initTheme()
    expect(scheme.listeners.size).toBe(1)
  })

  it('stops following anything once the root view is gone', async () => {
    const { theme, scope, service } = start('system')
    service.initTheme()
    scope.stop()
    expect(scheme.listeners.size).toBe(0)
    theme.value = 'light'
    await nextTick()
    expect(rootTheme()).toBe('dark')
  })

  it('works without media queries, "system" meaning dark', () => {
    installMatchMedia(undefined)
    start('system').service.initTheme()
    expect(rootTheme()).toBe('dark')
  })
})

// Applies the colour theme to the document root's `data-theme`, which selects one of the two sets
// of CSS variables. "system" follows the system's colour-scheme preference while the page runs.
import { getCurrentScope, onScopeDispose, toValue, watch, type MaybeRefOrGetter } from 'vue'
import type { Theme } from '@/types/records'

export type ResolvedTheme = 'dark' | 'light'

const DARK_QUERY = '(prefers-color-scheme: dark)'

function darkQuery(): MediaQueryList | null {
  return typeof window !== 'undefined' && typeof window.matchMedia === 'function' ? window.matchMedia(DARK_QUERY) : null
}

/** The system's preference; dark where the web view offers no media queries. */
export function getSystemTheme(): ResolvedTheme {
  const query = darkQuery()
  return query === null || query.matches ? 'dark' : 'light'
}

export function resolveTheme(theme: Theme): ResolvedTheme {
  return theme === 'system' ? getSystemTheme() : theme
}

/**
 * Keeps the root's theme in step with `theme` (the configuration's setting) once `initTheme` has
 * run. Call it in the root view's setup: the watchers end with that view.
 */
export function useTheme(theme: MaybeRefOrGetter<Theme>) {
  let query: MediaQueryList | null = null
  let started = false

  function updateTheme(): void {
    document.documentElement.setAttribute('data-theme', resolveTheme(toValue(theme)))
  }

  function onSystemChange(): void {
    if (toValue(theme) === 'system') updateTheme()
  }

  function initTheme(): void {
    updateTheme()
    if (started) return
    started = true
    query = darkQuery()
    query?.addEventListener('change', onSystemChange)
  }

  // Until initTheme runs the root keeps no attribute, so the dark defaults hold.
  watch(
    () => toValue(theme),
    () => {
      if (started) updateTheme()
    },
  )

  if (getCurrentScope()) {
    onScopeDispose(() => query?.removeEventListener('change', onSystemChange))
  }

  return { initTheme, updateTheme, getSystemTheme, resolveTheme }
}

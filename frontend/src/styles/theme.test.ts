/// <reference types="node" />
// The stylesheets are read as text from disk: the test DOM does not resolve custom properties, and
// the test runner hands CSS imports over empty.
import { readFileSync } from 'node:fs'
import { describe, expect, it } from 'vitest'

const read = (name: string) => readFileSync(new URL(name, import.meta.url), 'utf8')
const base = read('./base.css')
const components = read('./components.css')
const theme = read('./theme.css')

interface Rule {
  selectors: string[]
  body: string
}

function rules(css: string): Rule[] {
  const text = css.replace(/\/\*[\s\S]*?\*\//g, '')
  const out: Rule[] = []
  for (const match of text.matchAll(/([^{}]+)\{([^{}]*)\}/g)) {
    out.push({ selectors: match[1]!.split(',').map((s) => s.trim()), body: match[2]! })
  }
  return out
}

function variables(body: string): Map<string, string> {
  const out = new Map<string, string>()
  for (const match of body.matchAll(/(--[\w-]+)\s*:\s*([^;]+);/g)) out.set(match[1]!, match[2]!.replace(/\s+/g, ' ').trim())
  return out
}

function block(selector: string): Map<string, string> {
  const found = rules(theme).filter((rule) => rule.selectors.includes(selector))
  expect(found, selector).toHaveLength(1)
  return variables(found[0]!.body)
}

const dark = block(":root[data-theme='dark']")
const light = block(":root[data-theme='light']")
const colourScheme = (selector: string) =>
  rules(theme)
    .find((rule) => rule.selectors.includes(selector))!
    .body.match(/color-scheme:\s*(\w+)/)?.[1]

const THEME_VARIABLES: [string, string, string][] = [
  ['--color-primary', '#0ea5e9', '#0284c7'],
  ['--color-primary-hover', '#0284c7', '#0369a1'],
  ['--color-primary-glow', 'rgba(14, 165, 233, 0.3)', 'rgba(2, 132, 199, 0.2)'],
  [
    '--icon-filter',
    'invert(55%) sepia(90%) saturate(500%) hue-rotate(170deg) brightness(95%)',
    'invert(30%) sepia(90%) saturate(500%) hue-rotate(180deg) brightness(90%)',
  ],
  ['--color-bg', '#0a0a0f', '#f8fafc'],
  ['--color-bg-secondary', '#12121a', '#ffffff'],
  ['--color-bg-tertiary', '#1a1a24', '#f1f5f9'],
  ['--color-bg-hover', '#22222e', '#e2e8f0'],
  ['--color-bg-card', 'linear-gradient(145deg, #14141c 0%, #0f0f16 100%)', 'linear-gradient(145deg, #ffffff 0%, #f8fafc 100%)'],
  ['--color-text', '#f0f0f5', '#0f172a'],
  ['--color-text-secondary', '#888899', '#475569'],
  ['--color-text-muted', '#555566', '#94a3b8'],
  ['--color-border', '#2a2a3a', '#cbd5e1'],
  ['--color-border-subtle', '#1f1f2a', '#e2e8f0'],
  ['--color-success', '#10b981', '#059669'],
  ['--color-success-glow', 'rgba(16, 185, 129, 0.3)', 'rgba(5, 150, 105, 0.2)'],
  ['--color-danger', '#ef4444', '#dc2626'],
  ['--color-danger-glow', 'rgba(239, 68, 68, 0.3)', 'rgba(220, 38, 38, 0.2)'],
  ['--color-warning', '#f59e0b', '#d97706'],
  ['--color-playing', '#10b981', '#059669'],
  ['--shadow', '0 4px 20px rgba(0, 0, 0, 0.4)', '0 4px 20px rgba(0, 0, 0, 0.08)'],
  ['--shadow-lg', '0 8px 40px rgba(0, 0, 0, 0.5)', '0 8px 40px rgba(0, 0, 0, 0.12)'],
]

const BUTTON_VARIABLES = ['primary', 'secondary', 'danger', 'success'].flatMap((kind) => [
  `--btn-${kind}-bg`,
  `--btn-${kind}-bg-hover`,
  `--btn-${kind}-shadow`,
  `--btn-${kind}-shadow-hover`,
  ...(kind === 'primary' ? ['--btn-primary-shadow-active'] : []),
])

describe('themes', () => {
  it('puts the dark values on the bare root, so they hold before any theme is set', () => {
    const bare = rules(theme).find((rule) => rule.selectors.includes(':root') && rule.selectors.includes(":root[data-theme='dark']"))
    expect(bare).toBeDefined()
    expect(colourScheme(":root[data-theme='dark']")).toBe('dark')
    expect(colourScheme(":root[data-theme='light']")).toBe('light')
  })

  it.each(THEME_VARIABLES)('%s is %s when dark and %s when light', (name, darkValue, lightValue) => {
    expect(dark.get(name)).toBe(darkValue)
    expect(light.get(name)).toBe(lightValue)
  })

  it('overrides in the light theme every colour the dark theme sets', () => {
    for (const name of dark.keys()) expect(light.has(name), name).toBe(true)
    expect(dark.size).toBe(THEME_VARIABLES.length)
  })

  it.each([
    ['--radius', '0.75rem'],
    ['--radius-sm', '0.5rem'],
    ['--radius-lg', '1rem'],
    ['--transition', 'all 0.2s ease'],
  ])('shares %s = %s between the themes', (name, value) => {
    const shared = rules(theme).filter((rule) => rule.selectors.length === 1 && rule.selectors[0] === ':root')
    expect(shared.map((rule) => variables(rule.body).get(name))).toContain(value)
  })
})

describe('buttons', () => {
  const used = new Set([...components.matchAll(/var\(\s*(--btn-[\w-]+)/g)].map((m) => m[1]!))

  it('defines every button variable in the light theme and none in the dark one', () => {
    expect([...light.keys()].filter((name) => name.startsWith('--btn-')).sort()).toEqual([...BUTTON_VARIABLES].sort())
    expect([...dark.keys()].filter((name) => name.startsWith('--btn-'))).toEqual([])
  })

  it('reads every light button variable, each with a dark fallback', () => {
    expect([...used].sort()).toEqual([...BUTTON_VARIABLES].sort())
    for (const match of components.matchAll(/var\(\s*(--btn-[\w-]+)\s*([,)])/g)) expect(match[2], match[1]).toBe(',')
  })

  it('never moves or glows a disabled button', () => {
    const moving = rules(components)
      .flatMap((rule) => rule.selectors)
      .filter((s) => /^button\b.*:(hover|active)/.test(s))
    expect(moving.length).toBeGreaterThan(0)
    for (const selector of moving) expect(selector).toContain(':not(:disabled)')
    const disabled = rules(components).find((rule) => rule.selectors.includes('button:disabled'))!
    expect(disabled.body).toMatch(/box-shadow:\s*none/)
    expect(disabled.body).toMatch(/transform:\s*none/)
  })
})

describe('interface font', () => {
  it('loads the light face of Olney from the page, woff2 first', () => {
    const face = rules(base).find((rule) => rule.selectors[0] === '@font-face')!
    expect(face.body).toMatch(/font-family:\s*'Olney'/)
    expect(face.body).toMatch(/font-weight:\s*300/)
    expect(face.body).toMatch(/font-display:\s*swap/)
    expect(face.body.replace(/\s+/g, ' ')).toContain(
      "url('/fonts/Olney-Light.woff2') format('woff2'), url('/fonts/Olney-Light.woff') format('woff')",
    )
  })
})

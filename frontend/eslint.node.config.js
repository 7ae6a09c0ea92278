// ESLint for the JavaScript outside the front-end's sources: the program-level tests (with the
// probe's page), the benchmarks, the front-end's build scripts and the overlay page. Paths are from the repository
// root: `npm run lint` runs it there with `--config`, since ESLint lints nothing outside the
// folder it starts from. Layout is Prettier's (`npm run format:check`); these rules catch faults.
import js from '@eslint/js'
import globals from 'globals'

// The page's globals that the callbacks run in a page (page.evaluate, waitForFunction, WebDriver
// scripts) use. Only these, not the whole browser set: that set holds `name`, `status`, `close`
// and the like, which would hide an undefined variable in the Node code around the callbacks.
const pageGlobalNames = [
  'document',
  'getComputedStyle',
  'innerHeight',
  'innerWidth',
  'matchMedia',
  'MutationObserver',
  'requestAnimationFrame',
  'window',
]
const pageGlobals = Object.fromEntries(pageGlobalNames.map((name) => [name, globals.browser[name]]))

export default [
  {
    name: 'tarvelo-node/recommended',
    files: ['**/*.mjs'],
    ...js.configs.recommended,
    languageOptions: { globals: globals.node },
  },
  {
    name: 'tarvelo-node/page-callbacks',
    files: ['tests/**/*.mjs', 'bench/**/*.mjs'],
    languageOptions: { globals: pageGlobals },
  },
  {
    // The probe's page: modules run by the web view of the probe's shell, not by Node.
    name: 'tarvelo-node/probe-page',
    files: ['tests/probe/page/**/*.js'],
    ...js.configs.recommended,
    languageOptions: { globals: globals.browser },
  },
  {
    // The overlay page the overlay server serves: browser scripts, embedded in the program.
    name: 'tarvelo-node/overlay-page',
    files: ['src/overlay/overlay_page/**/*.js'],
    ...js.configs.recommended,
    languageOptions: { globals: globals.browser, sourceType: 'script' },
  },
]

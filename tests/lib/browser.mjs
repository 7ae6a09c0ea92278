// Browser harness for front-end flows: the built front-end (frontend/dist) in Debian's Chromium,
// served as the program serves it, with a fake shell behind window.__TARVELO__.
//
//   import { BrowserHarness } from '../lib/browser.mjs';
//
//   const harness = await BrowserHarness.start();       // static server + headless Chromium
//   harness.server.url / .origin / .csp                 // the test server (tests/lib/static_server.mjs)
//   harness.browser                                     // the playwright-core Browser (e.g. a page without shell)
//   const app = await harness.open({                    // a fresh browser context and page
//     width: 1200, height: 800,                         // window size (default: the manifest's)
//     colorScheme: 'dark',                              // 'light' | 'dark' | 'no-preference'
//     path: '/',                                        // any path: unknown ones answer index.html
//     shell: {                                          // the fake shell's starting state
//       files: { '/music/set.json': JSON.stringify(playlist) },   // load_playlist / save_playlist
//       config,                                         // load_config / save_config (default: the back end's)
//       autosave: { playlist, originalPath: null, savedAt: '…' }, // or null (default)
//       fonts: [{ name: 'Inter', filename: 'Inter.ttf' }],
//       wsStatus: { ready: true, port: 9876, connected_clients: 0 },
//     },
//   });
//   app.page                                            // the playwright-core Page
//   app.shell                                           // the FakeShell (tests/lib/fake_shell.mjs)
//   await app.screenshot('home-dark')                   // tests/artifacts/home-dark.png
//   await app.axe()                                     // axe-core's violations on the page as it is
//   await app.close();                                  // ends the context
//   await harness.close();                              // ends Chromium and the server
//
// The fake shell (its state can be read and changed at any time):
//   shell.files (Map path -> text), shell.config, shell.autosave, shell.fonts, shell.wsStatus
//   shell.dialogs.open / .save / .confirm / .message: queues of answers, one taken per call
//     (dialog_open: a path, a list of paths or null; dialog_save: a path or null;
//      dialog_confirm: true/false; dialog_message: null). A dialog call with an empty queue
//     is rejected and noted in shell.surprises.
//   shell.calls: every command the page sent, in order, as {name, args}; shell.callsOf(name)
//     (broadcast_*, log_*, open_url, set_close_guard and close_ready are answered null and
//     only recorded)
//   await shell.waitForCall(name, argsPredicate?, timeoutMs?) -> the call, bounded wait
//   await shell.emit('ws:client-connected', { client_count: 1 }) -> delivered to listeners
//   shell.answer(name, valueOrFunctionOfArgs) / shell.fail(name, errorText): override a command
//   validate_playlist_json reads every text as a sound playlist (shell.answer it to a real host
//   where the back end's judgement matters).
//   Any other command is rejected with the back end's "Command NAME not found".
//
// The page runs under the manifest's Content-Security-Policy (tests/lib/static_server.mjs
// says why it needs no change on the test server's origin). The page's console lines and
// uncaught errors are kept in app.console and app.pageErrors.
import { mkdirSync, readFileSync } from 'node:fs'
import path from 'node:path'

import { createRequire } from 'node:module'

import { chromium } from 'playwright-core'

import { FakeShell, defaultConfig } from './fake_shell.mjs'
import { repoRoot } from './host.mjs'
import { manifestPath, serveFolder } from './static_server.mjs'

export const artifactsDir = path.join(repoRoot, 'tests', 'artifacts')
export const chromiumPath = process.env.TARVELO_CHROMIUM || '/usr/bin/chromium'

const manifestWindow = JSON.parse(readFileSync(manifestPath, 'utf8')).window

// The accessibility checker, read from the tests' own packages and put into the page by the
// driver (no network, and the page's policy does not apply to what the driver runs).
const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8')

export class BrowserHarness {
  // `root`: the built front-end to serve (default frontend/dist); `bridgeFile`: the source of the
  // bridge script the pages get (default this tree's), for benchmarks that compare builds.
  static async start({ root, bridgeFile } = {}) {
    const server = await serveFolder(root ? { root } : {})
    try {
      // The window scrolls without a glide (the shell turns the web view's smooth scrolling off):
      // the page is tried here as it scrolls there.
      const browser = await chromium.launch({ executablePath: chromiumPath, headless: true, args: ['--disable-smooth-scrolling'] })
      return new BrowserHarness(server, browser, bridgeFile)
    } catch (e) {
      await server.close()
      throw e
    }
  }

  constructor(server, browser, bridgeFile) {
    this.server = server
    this.browser = browser
    this.bridgeFile = bridgeFile
  }

  async open({ width = manifestWindow.width, height = manifestWindow.height, colorScheme = 'light', path: at = '/', shell = {} } = {}) {
    const context = await this.browser.newContext({ viewport: { width, height }, colorScheme })
    const fake = new FakeShell({ ...shell, config: shell.config ?? (await defaultConfig()) })
    await fake.attach(context, this.bridgeFile)
    const page = await context.newPage()
    fake.page = page
    const app = new App(context, page, fake)
    await page.goto(new URL(at, this.server.url).href)
    return app
  }

  async close() {
    await this.browser.close()
    await this.server.close()
  }
}

class App {
  constructor(context, page, shell) {
    this.context = context
    this.page = page
    this.shell = shell
    this.console = []
    this.pageErrors = []
    page.on('console', (m) => this.console.push(`${m.type()}: ${m.text()}`))
    page.on('pageerror', (e) => this.pageErrors.push(String(e)))
  }

  // A picture of the page's viewport in tests/artifacts/<name>.png; answers the file.
  async screenshot(name) {
    mkdirSync(artifactsDir, { recursive: true })
    const file = path.join(artifactsDir, `${name}.png`)
    await this.page.screenshot({ path: file })
    return file
  }

  // axe-core's violations on the page as it is now: [{id, impact, nodes: [{target, summary}]}].
  // Colour contrast is measured on what is drawn, so entrance animations should have ended.
  async axe() {
    if (!(await this.page.evaluate(() => 'axe' in window))) await this.page.evaluate(axeSource)
    return this.page.evaluate(async () => {
      // Contrast is judged on the page at rest: a pulse caught at its faintest would fail by chance.
      const running = document
        .getAnimations()
        .filter((animation) => animation.playState === 'running' && !Number.isFinite(animation.effect?.getComputedTiming().endTime))
      for (const animation of running) {
        animation.pause()
        animation.currentTime = 0
      }
      // The running clock pulses in its own draws (an inline opacity), marked data-pulse.
      const pulsing = [...document.querySelectorAll('[data-pulse]')].map((element) => [element, element.style.opacity])
      for (const [element] of pulsing) element.style.opacity = ''
      let violations
      try {
        ;({ violations } = await window.axe.run(document, { resultTypes: ['violations'] }))
      } finally {
        for (const animation of running) animation.play()
        for (const [element, opacity] of pulsing) element.style.opacity = opacity
      }
      return violations.map(({ id, impact, nodes }) => ({
        id,
        impact,
        nodes: nodes.map((node) => ({ target: node.target.join(' '), summary: node.failureSummary })),
      }))
    })
  }

  close() {
    return this.context.close()
  }
}

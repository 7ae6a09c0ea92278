// The whole program driven from outside, as its three kinds of users meet it: the DJ in the
// window (WebKitWebDriver, which starts the program itself), a streaming scene (the overlay page
// in Chromium, loaded from the program's own server) and a remote control (a WebSocket client).
//
//   const program = await DrivenProgram.start({ display, folders });   // window up, page mounted
//   await program.click('[data-test=add-track]');
//   await program.type('#mix-name', 'Friday');
//   await program.until('document.querySelectorAll(".track-item").length === 2', 'two rows');
//   await program.waitForOutput(/\[WS Events\] Listeners setup complete/, 'the bridge');
//   program.logEntries()                    // the session log's entry lines
//   await program.stop();                   // the driver and every process it started
//
//   const remote = await RemoteClient.connect(port);   // messages queued for next()
//   remote.send('TOGGLE_DECK', { deck_id: 'deck-1' });
//   await remote.expect(['PLAYING_UPDATE', { tracks: [] }]);
//
//   const pointer = await WindowPointer.open(display, program);   // real X events on the window
//   await pointer.click({ x: 300, y: 200 }); await pointer.wheel({ x: 300, y: 200 });
//
//   const browser = await launchChromium();
//   const scene = await OverlayScene.open(browser, port);   // /trvl in a Chromium page
//   await scene.waitForTitles(['Opening']);
import assert from 'node:assert/strict'
import { spawnSync } from 'node:child_process'
import { mkdirSync, readFileSync, readdirSync, realpathSync, writeFileSync } from 'node:fs'
import path from 'node:path'

import { chromium } from 'playwright-core'
import WebSocket from 'ws'

import { after, before } from 'node:test'

import { pollUntil, programPath, startDisplay } from '../program/shell.mjs'
import { X11Connection, windowsTitled } from '../program/x11.mjs'
import { chromiumPath } from './browser.mjs'
import { repoRoot } from './host.mjs'
import { WebDriver, driverPath } from './webdriver.mjs'

// The `skip` option of a test that needs WebKitWebDriver: false, or why it is skipped.
export const driverSkip =
  spawnSync('sh', ['-c', `command -v ${driverPath}`], { stdio: 'ignore' }).status !== 0 && 'no WebKitWebDriver (webkit2gtk-driver)'

// The configuration the program writes when it has none, with `changes` on top, as the user's
// config.json in `folders` (English texts unless `changes` says otherwise).
export function writeConfig(folders, changes = {}) {
  const defaults = JSON.parse(readFileSync(path.join(repoRoot, 'tests', 'fixtures', 'default-config.json'), 'utf8'))
  mkdirSync(folders.dataDir, { recursive: true })
  writeFileSync(path.join(folders.dataDir, 'config.json'), JSON.stringify({ ...defaults, language: 'en', ...changes }, null, 2))
}

export const track = (id, title, deckId, order, extra = {}) => ({
  id,
  title,
  artist: `DJ ${id}`,
  ...extra,
  deckId,
  order,
  isPlaying: false,
  playHistory: [],
})

// A playlist record as the program stores it.
export const playlist = (name, tracks) => ({
  id: '5b0c6b8e-3c1f-4f7e-9a51-2f3c1d9e8a10',
  name,
  version: '0.7.0',
  createdAt: '2026-03-01T19:30:00.000Z',
  updatedAt: '2026-03-01T20:10:00.000Z',
  tracks,
})

// A set of `count` tracks on two decks, the first two played in a recording of 1:24: the summary
// has a timeline and the recording bar its clock.
export function recordedSet(name, count) {
  const start = Date.UTC(2026, 2, 1, 20)
  const at = (minutes) => new Date(start + minutes * 60_000).toISOString()
  const tracks = Array.from({ length: count }, (_, i) => ({
    ...track(`t-${i + 1}`, `Track ${i + 1}`, i % 2 ? 'deck-2' : 'deck-1', i + 1),
    playHistory: i < 2 ? [{ startedAt: at(i), endedAt: at(i + 1) }] : [],
  }))
  return { ...playlist(name, tracks), recordingStartTime: start, recordingEndTime: start + 84_000 }
}

// The program with its page, started by WebKitWebDriver on `display` with `folders`.
export class DrivenProgram {
  // `program`: another build's program (benchmarks compare), default this build's.
  static async start({ display, folders, program = programPath }) {
    const driver = await WebDriver.start({ env: { ...folders.env, DISPLAY: display, TARVELO_AUTOMATION: '1' } })
    try {
      const session = await driver.newSession(program)
      await session.waitForElements(30000)
      await session.findElement('css selector', '#app > *')
      return new DrivenProgram(driver, session, folders, program)
    } catch (e) {
      await driver.stop()
      throw e
    }
  }

  constructor(driver, session, folders, program) {
    this.driver = driver
    this.session = session
    this.folders = folders
    this.program = program
  }

  // The program's console (standard output and error, with the page's console lines), as the
  // driver that started it passes it on.
  get output() {
    return this.driver.output.split('\n')
  }

  async waitForOutput(pattern, what, timeoutMs = 30000) {
    let found
    const seen = await pollUntil(() => (found = this.output.find((l) => pattern.test(l))) !== undefined, timeoutMs)
    assert.ok(seen, `no ${what} within ${timeoutMs} ms; output:\n${this.driver.output}`)
    return found
  }

  // Runs `body` in the page as an async function body and answers its value (errors as {error}).
  script(body, args = []) {
    return this.session.executeAsync(
      `const done = arguments[arguments.length - 1];
       (async (...args) => { ${body} })(...Array.from(arguments).slice(0, -1)).then(done, (e) => done({ error: String(e) }));`,
      args,
    )
  }

  // Runs the function `fn` in the page with one argument (both as `page.evaluate` takes them:
  // the function uses nothing from outside itself) and answers its value, awaited.
  inPage(fn, arg) {
    return this.script(`return await (${fn})(args[0]);`, [arg])
  }

  // Waits until the page expression `condition` holds.
  async until(condition, what, timeoutMs = 15000) {
    const held = await pollUntil(async () => (await this.script(`return Boolean(${condition});`)) === true, timeoutMs, 50)
    assert.ok(held, `the page never showed ${what} (${condition})`)
  }

  invoke(name, args = {}) {
    return this.script('return await window.__TARVELO__.invoke(args[0], args[1]);', [name, args])
  }

  find(css) {
    return this.session.findElement('css selector', css)
  }

  async click(css) {
    await this.session.click(await this.find(css))
  }

  async type(css, text) {
    await this.session.sendKeys(await this.find(css), text)
  }

  // The track rows as the window shows them, top to bottom: title, playing, played.
  rows() {
    return this.script(`return [...document.querySelectorAll('.track-item')].map((row) =>
      [row.querySelector('[data-test=title]').value, row.classList.contains('playing'), row.classList.contains('played')]);`)
  }

  async waitForRows(expected, timeoutMs = 15000) {
    let rows
    const seen = await pollUntil(async () => JSON.stringify((rows = await this.rows())) === JSON.stringify(expected), timeoutMs, 50)
    assert.ok(seen, `the window shows ${JSON.stringify(rows)}, not ${JSON.stringify(expected)}`)
  }

  // Presses play in the row titled `title`, the `position`th of the list (from 1), as the DJ would:
  // the list draws only the rows in view, so it is scrolled to the row first. Answers whether the
  // row was found; with `untilPlaying`, once the row shows it plays.
  playRow(title, position, { untilPlaying = false } = {}) {
    return this.script(
      `const [title, position, untilPlaying] = args;
       const find = () => [...document.querySelectorAll('.track-item')].find((r) => r.querySelector('[data-test=title]').value === title);
       const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
       for (let tries = 0; !find() && tries < 50; tries++) {
         const rows = [...document.querySelectorAll('.track-item')];
         const shown = rows.map((r) => Number(r.querySelector('[data-test=title]').value.slice(6)));
         rows[shown[0] > position ? 0 : rows.length - 1].scrollIntoView({ block: shown[0] > position ? 'end' : 'start' });
         await frame();
       }
       const row = find();
       if (!row) return false;
       row.querySelector('[data-test=play]').click();
       for (let tries = 0; untilPlaying && !row.classList.contains('playing') && tries < 100; tries++) await frame();
       return !untilPlaying || row.classList.contains('playing');`,
      [title, position, untilPlaying],
    )
  }

  // The resident memory (RSS, KiB) of each process the driver started for the program (the
  // program and the web view's processes, all in the driver's process group), the driver left out.
  residentKiB() {
    const sizes = []
    for (const pid of this.programPids()) {
      try {
        const rss = /^VmRSS:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))
        if (rss) sizes.push(Number(rss[1]))
      } catch {
        // ended meanwhile
      }
    }
    return sizes
  }

  // The processes the driver started for the program (the program and the web view's processes),
  // all in the driver's process group, the driver left out.
  programPids() {
    return readdirSync('/proc').filter((entry) => {
      if (!/^\d+$/.test(entry) || Number(entry) === this.driver.proc.pid) return false
      try {
        const stat = readFileSync(`/proc/${entry}/stat`, 'utf8')
        // pid (comm) state ppid pgrp ...: comm may hold spaces and parentheses.
        return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[2]) === this.driver.proc.pid
      } catch {
        return false // ended meanwhile
      }
    })
  }

  // Open, then the most recent playlist of the configuration.
  async openMostRecent() {
    await this.click('[data-test=open]')
    await this.click('[data-test=open-recent]')
  }

  // The overlay server's port, once the page's remote bridge is listening: clients that come
  // before it are not greeted.
  async overlayPort() {
    await this.waitForOutput(/\[WS Events\] Listeners setup complete/, 'remote bridge set up', 60000)
    const status = await this.invoke('get_ws_status')
    assert.equal(status.ready, true, JSON.stringify(status))
    return status.port
  }

  // This run's session log, as the program named it on its console.
  logPath() {
    const line = this.output.find((l) => l.startsWith('Log session started: '))
    assert.ok(line, `no session log named; output:\n${this.driver.output}`)
    return line.slice('Log session started: '.length)
  }

  // The session log's entry lines, time columns left out: "[LEVEL] [CATEGORY] message - details".
  logEntries() {
    return readFileSync(this.logPath(), 'utf8')
      .split('\n')
      .filter((l) => /^\[\d\d:/.test(l))
      .map((l) => l.replace(/^\[[^\]]+\] \[\+[^\]]+\] /, ''))
  }

  async waitForLogEntry(entry, timeoutMs = 15000) {
    const seen = await pollUntil(() => this.logEntries().includes(entry), timeoutMs)
    assert.ok(seen, `no log entry "${entry}"; log:\n${this.logEntries().join('\n')}`)
  }

  // Kills the program itself, as a crash would, leaving its folders as they are.
  async kill() {
    const pid = this.programPids().find((entry) => {
      try {
        return realpathSync(`/proc/${entry}/exe`) === realpathSync(this.program)
      } catch {
        return false
      }
    })
    assert.ok(pid, 'the program is not running')
    process.kill(Number(pid), 'SIGKILL')
    const gone = () => {
      try {
        return readFileSync(`/proc/${pid}/stat`, 'utf8').includes(') Z ')
      } catch {
        return true
      }
    }
    assert.ok(await pollUntil(gone, 10000), 'the program outlived SIGKILL')
  }

  // Ends the driver's process group: the driver, the program and the web view's helpers.
  async stop() {
    await this.session.delete().catch(() => {})
    return this.driver.stop()
  }
}

// A person's pointer on the program's window, through the display's own input events (XTEST):
// WebKit takes them as it takes a mouse's, wheel notches included. Points are the page's, which
// fills the window.
export class WindowPointer {
  static async open(display, program) {
    const [width, height] = await program.script('return [window.innerWidth, window.innerHeight];')
    const window = windowsTitled(display, 'Tarvelo').find((w) => w.width === width && w.height === height)
    assert.ok(window, `no window of ${width}x${height} titled Tarvelo`)
    return new WindowPointer(await X11Connection.open(display), window)
  }

  constructor(x11, window) {
    this.x11 = x11
    this.window = window
  }

  click({ x, y }) {
    return this.x11.click(Math.round(this.window.x + x), Math.round(this.window.y + y))
  }

  // One notch of the wheel, down (or up) the page, with the pointer at the point.
  wheel({ x, y }, { up = false } = {}) {
    return this.x11.click(Math.round(this.window.x + x), Math.round(this.window.y + y), { button: up ? 4 : 5 })
  }

  close() {
    this.x11.close()
  }
}

// A remote control: a WebSocket client of the overlay server whose messages queue for next().
export class RemoteClient {
  static async connect(port) {
    const socket = new WebSocket(`ws://127.0.0.1:${port}`)
    const client = new RemoteClient(socket)
    await new Promise((resolve, reject) => {
      socket.once('open', resolve)
      socket.once('error', reject)
    })
    return client
  }

  constructor(socket) {
    this.socket = socket
    this.inbox = []
    this.received = []
    this.waiter = null
    this.closed = new Promise((resolve) => socket.once('close', resolve))
    socket.on('message', (data) => {
      const message = JSON.parse(String(data))
      this.received.push(message)
      this.inbox.push(message)
      this.waiter?.()
    })
  }

  send(type, payload = {}) {
    this.socket.send(JSON.stringify({ type, payload }))
  }

  // The next message received (or received and not yet taken).
  async next(timeoutMs = 10000) {
    if (this.inbox.length === 0) {
      let timer
      await new Promise((resolve, reject) => {
        timer = setTimeout(() => reject(new Error(`no message within ${timeoutMs} ms`)), timeoutMs)
        this.waiter = resolve
      }).finally(() => {
        clearTimeout(timer)
        this.waiter = null
      })
    }
    return this.inbox.shift()
  }

  // Takes the next messages, which must be of these types (and payloads, when given), in order.
  async expect(...expected) {
    const taken = []
    for (const [type, payload] of expected) {
      const message = await this.next()
      assert.equal(message.type, type, `expected ${type}, got ${JSON.stringify(message)}`)
      if (payload !== undefined) assert.deepEqual(message.payload, payload)
      taken.push(message)
    }
    return taken
  }

  close() {
    this.socket.terminate()
  }
}

// Of a PLAYING_UPDATE, the titles in the order sent.
export const titlesOf = (message) => message.payload.tracks.map((t) => t.title)

// Debian's Chromium, headless, for the streaming scene's pages.
export const launchChromium = () => chromium.launch({ executablePath: chromiumPath, headless: true })

// The overlay page in a Chromium page, loaded from the program's server. Every overlay message
// the page receives or sends is kept, in order, in `received` and `sent`.
export class OverlayScene {
  static async open(browser, port) {
    const page = await browser.newPage()
    const scene = new OverlayScene(page)
    page.on('websocket', (ws) => {
      ws.on('framereceived', ({ payload }) => scene.received.push(JSON.parse(String(payload))))
      ws.on('framesent', ({ payload }) => scene.sent.push(JSON.parse(String(payload))))
    })
    await page.goto(`http://127.0.0.1:${port}/trvl`)
    return scene
  }

  constructor(page) {
    this.page = page
    this.received = []
    this.sent = []
  }

  // Titles of the track boxes shown now, top to bottom (boxes on their way out left aside).
  shownTitles() {
    return this.page.evaluate(() =>
      [...document.querySelectorAll('#tracks-container .track:not([class*="-exit"]) .track-title')].map((e) => e.textContent),
    )
  }

  async waitForTitles(titles, timeoutMs = 10000) {
    let shown
    const seen = await pollUntil(
      async () => JSON.stringify((shown = await this.shownTitles()).sort()) === JSON.stringify([...titles].sort()),
      timeoutMs,
    )
    assert.ok(seen, `the overlay shows ${JSON.stringify(shown)}, not ${JSON.stringify(titles)}`)
  }

  async waitForReceived(type, timeoutMs = 10000) {
    const seen = await pollUntil(() => this.received.some((m) => m.type === type), timeoutMs)
    assert.ok(seen, `the overlay page received no ${type}; received: ${this.received.map((m) => m.type)}`)
  }

  close() {
    return this.page.close()
  }
}

// Hooks of a test file that drives one program: before the tests, the set `record` is written to
// `setFile` and named among the recent sets (with the configuration's `changes`), and the program
// starts on a virtual display of its own; after them both are stopped (each must leave nothing
// behind) and `folders` is removed. The returned object holds `display` and `program` once they are up.
export function programWithSet(folders, setFile, record, changes = {}) {
  const run = { display: null, program: null }
  before(async () => {
    if (driverSkip) return
    run.display = await startDisplay()
    mkdirSync(path.dirname(setFile), { recursive: true })
    writeFileSync(setFile, JSON.stringify(record))
    writeConfig(folders, { recentPlaylists: [setFile], ...changes })
    run.program = await DrivenProgram.start({ display: run.display.display, folders })
  })
  after(async () => {
    if (run.program) assert.ok(await run.program.stop(), 'the driver or the program left processes behind')
    if (run.display) assert.ok(await run.display.stop(), 'Xvfb did not end')
    folders.cleanup()
  })
  return run
}

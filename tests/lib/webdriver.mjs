// A small W3C WebDriver client for Debian's WebKitWebDriver (package webkit2gtk-driver), which
// drives the real page in the program's own web view. The driver starts the program itself,
// with the driver's environment: give it the display, the test folders and TARVELO_AUTOMATION=1,
// without which the program refuses automation.
//
//   const driver = await WebDriver.start({ env: { ...folders.env, DISPLAY: display, TARVELO_AUTOMATION: '1' } });
//   const session = await driver.newSession(programPath);     // starts the program
//   await session.waitForElements(10000);                      // look-ups wait up to 10 s
//   const element = await session.findElement('css selector', '#app');
//   await session.elementText(element);
//   await session.click(element); await session.sendKeys(element, 'text');
//   await session.pressKeys([KEY.tab, ' ']);                  // to whatever has the focus
//   await session.executeAsync('const done = arguments[0]; ...; done(value)');
//   await session.delete();                                   // ends the session
//   await driver.stop();                                      // ends the driver and what it started
import { spawn } from 'node:child_process'
import net from 'node:net'

import { endGroup, pollUntil } from '../program/shell.mjs'

export const driverPath = process.env.TARVELO_WEBDRIVER || 'WebKitWebDriver'
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf'

// The W3C codes of keys that are no characters.
export const KEY = { tab: '\uE004', enter: '\uE007', escape: '\uE00C', shift: '\uE008' }

// A port nothing listens on now: asked of the system, then given back.
function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer()
    probe.once('error', reject)
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address()
      probe.close(() => resolve(port))
    })
  })
}

async function request(base, method, path, body, timeoutMs = 60000) {
  const res = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(timeoutMs),
  })
  const answer = await res.json()
  if (!res.ok) throw new Error(`${method} ${path}: ${res.status} ${JSON.stringify(answer.value)}`)
  return answer.value
}

export class WebDriver {
  static async start({ env }, timeoutMs = 15000) {
    const port = await freePort()
    const proc = spawn(driverPath, [`--port=${port}`], { env, stdio: ['ignore', 'pipe', 'pipe'], detached: true })
    const driver = new WebDriver(proc, `http://127.0.0.1:${port}`)
    const up = await pollUntil(
      async () => {
        if (driver.exitCode !== undefined) return true
        try {
          return (await request(driver.base, 'GET', '/status', undefined, 2000)).ready === true
        } catch {
          return false
        }
      },
      timeoutMs,
      100,
    )
    if (!up || driver.exitCode !== undefined) {
      await driver.stop()
      throw new Error(`WebKitWebDriver did not come up on port ${port}:\n${driver.output}`)
    }
    return driver
  }

  constructor(proc, base) {
    this.proc = proc
    this.base = base
    this.output = ''
    this.exitCode = undefined
    for (const stream of [proc.stdout, proc.stderr]) stream.on('data', (d) => (this.output += d))
    proc.on('exit', (code, signal) => (this.exitCode = code ?? signal))
  }

  // A session whose browser is `binary`, started by the driver with `args`.
  async newSession(binary, args = [], timeoutMs = 60000) {
    const capabilities = { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } }
    const value = await request(this.base, 'POST', '/session', { capabilities }, timeoutMs)
    return new Session(this.base, value.sessionId)
  }

  // Ends the driver's process group: the driver and the program it started.
  stop() {
    return endGroup(this.proc.pid)
  }
}

class Session {
  constructor(base, id) {
    this.base = base
    this.id = id
  }

  #call(method, path, body) {
    return request(this.base, method, `/session/${this.id}${path}`, body)
  }

  url() {
    return this.#call('GET', '/url')
  }

  // How long element look-ups wait for the element to appear (the W3C "implicit" time-out).
  waitForElements(ms) {
    return this.#call('POST', '/timeouts', { implicit: ms })
  }

  async findElement(using, value) {
    const found = await this.#call('POST', '/element', { using, value })
    if (!(ELEMENT in found)) throw new Error(`the driver answered no element reference: ${JSON.stringify(found)}`)
    return found[ELEMENT]
  }

  elementText(element) {
    return this.#call('GET', `/element/${element}/text`)
  }

  // A click as a person makes it: the driver scrolls the element into view and presses it.
  click(element) {
    return this.#call('POST', `/element/${element}/click`, {})
  }

  // Types `text` into the element, key by key, after focusing it.
  sendKeys(element, text) {
    return this.#call('POST', `/element/${element}/value`, { text })
  }

  // Presses and releases each key in turn, as a person at the keyboard does: the keys go to
  // whatever has the focus, no element is named.
  async pressKeys(keys) {
    const actions = keys.flatMap((value) => [
      { type: 'keyDown', value },
      { type: 'keyUp', value },
    ])
    await this.#call('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] })
    await this.#call('DELETE', '/actions')
  }

  // Runs `script` in the page; it answers by calling its last argument.
  executeAsync(script, args = []) {
    return this.#call('POST', '/execute/async', { script, args })
  }

  delete() {
    return this.#call('DELETE', '')
  }
}

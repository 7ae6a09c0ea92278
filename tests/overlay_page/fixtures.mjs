// Shared fixtures for the overlay page tests: a server playing the overlay
// server's role, and a headless Chromium that loads the page from it.
//
// TARVELO_OVERLAY_SERVER picks the server under test:
//   "stand-in" (default): a small Node server on an ephemeral loopback port that
//     serves the page's files by the program's own table of routes and speaks WebSocket;
//   "host": the real overlay server inside build/tarvelo-headless, fed by the
//     broadcast commands. It binds the fixed ports 9876-9878, so run those tests
//     under `flock /tmp/tarvelo-ports.lock`.
import { spawn } from 'node:child_process'
import { once } from 'node:events'
import { mkdtempSync, mkdirSync, readFileSync, rmSync, existsSync } from 'node:fs'
import http from 'node:http'
import { tmpdir } from 'node:os'
import { dirname, join, resolve } from 'node:path'
import { createInterface } from 'node:readline'
import { fileURLToPath } from 'node:url'

import { chromium } from 'playwright-core'
import { WebSocketServer } from 'ws'

const here = dirname(fileURLToPath(import.meta.url))
export const repoRoot = resolve(here, '..', '..')
export const artifactsDir = join(repoRoot, 'tests', 'artifacts', 'overlay_page')
export const serverKind = process.env.TARVELO_OVERLAY_SERVER === 'host' ? 'host' : 'stand-in'

const DEFAULT_WAIT_MS = 10_000

// Polls `probe` until it answers something truthy, or fails after `timeoutMs`.
export async function waitUntil(probe, what, timeoutMs = DEFAULT_WAIT_MS) {
  const deadline = Date.now() + timeoutMs
  for (;;) {
    const value = await probe()
    if (value) return value
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`)
    await new Promise((r) => setTimeout(r, 20))
  }
}

// ---------------------------------------------------------------------------
// The page's files and its table of routes, as the program embeds them.

const pageDir = join(repoRoot, 'src/overlay/overlay_page')
const routes = JSON.parse(readFileSync(join(pageDir, 'routes.json'), 'utf8'))

// What the server puts into a file before serving it (see overlay_page.h).
const fills = {
  references: (text) => routes.reduce((out, route) => out.replaceAll(`="${route.file}"`, `="${route.paths[0]}"`), text),
  port: (text, port) => text.replace(/ws:\/\/localhost:\d+/, `ws://localhost:${port}`),
}

// ---------------------------------------------------------------------------
// Stand-in server: HTTP for the page's files, WebSocket for the messages.

class StandInServer {
  constructor() {
    this.port = 0
    this.clientMessages = [] // every text a page sent, in order
    this.sockets = new Set()
    this.http = null
    this.wss = null
  }

  get pageUrl() {
    return `http://127.0.0.1:${this.port}/trvl`
  }

  answer(request, response) {
    const path = (request.url || '/').split('?')[0]
    const route = routes.find((r) => r.paths.includes(path))
    if (!route) {
      response.writeHead(404, { 'Content-Length': 0 })
      response.end()
      return
    }
    let body = readFileSync(join(pageDir, route.file))
    if (route.fill) body = Buffer.from(fills[route.fill](body.toString('utf8'), this.port), 'utf8')
    response.writeHead(200, { 'Content-Type': route.type, 'Content-Length': body.length, 'Cache-Control': 'no-cache' })
    response.end(body)
  }

  async start() {
    this.http = http.createServer((req, res) => this.answer(req, res))
    this.wss = new WebSocketServer({ server: this.http })
    this.wss.on('connection', (socket) => {
      this.sockets.add(socket)
      socket.on('message', (data) => this.clientMessages.push(data.toString('utf8')))
      socket.on('close', () => this.sockets.delete(socket))
    })
    this.http.listen(this.port, '127.0.0.1')
    await once(this.http, 'listening')
    this.port = this.http.address().port
  }

  // Goes away the way a quitting program does: every connection dropped.
  async stop() {
    for (const socket of this.sockets) socket.terminate()
    this.sockets.clear()
    await new Promise((r) => this.wss.close(r))
    this.http.closeAllConnections()
    await new Promise((r) => this.http.close(r))
  }

  async restart() {
    await this.start() // same port again
  }

  async close() {
    if (this.http?.listening) await this.stop()
  }

  async broadcast(type, payload) {
    this.sendRaw(JSON.stringify({ type, payload }))
  }

  // Any text at all, as only a stand-in can send it.
  sendRaw(text) {
    for (const socket of this.sockets) socket.send(text)
  }

  // The page's messages as received (exact texts).
  messages() {
    return this.clientMessages.slice()
  }
}

// ---------------------------------------------------------------------------
// The real server inside the headless host.

class HostServer {
  constructor() {
    this.buildDir = process.env.TARVELO_BUILD_DIR || join(repoRoot, 'build')
    this.home = null
    this.child = null
    this.nextId = 1
    this.pending = new Map()
    this.events = []
    this.port = 0
  }

  get pageUrl() {
    return `http://127.0.0.1:${this.port}/trvl`
  }

  async start() {
    const program = join(this.buildDir, 'tarvelo-headless')
    if (!existsSync(program)) throw new Error(`${program} is not built`)
    this.home ??= mkdtempSync(join(tmpdir(), 'tarvelo-overlay-page-'))
    for (const sub of ['data', 'state']) mkdirSync(join(this.home, sub), { recursive: true })
    this.child = spawn(program, [], {
      stdio: ['pipe', 'pipe', 'inherit'],
      env: {
        ...process.env,
        HOME: this.home,
        XDG_DATA_HOME: join(this.home, 'data'),
        XDG_STATE_HOME: join(this.home, 'state'),
      },
    })
    this.exited = once(this.child, 'exit')
    createInterface({ input: this.child.stdout }).on('line', (line) => this.onLine(line))
    const status = await waitUntil(async () => {
      const s = await this.call('get_ws_status', {})
      return s.ready ? s : null
    }, 'the overlay server to listen')
    this.port = status.port
  }

  onLine(line) {
    if (!line.startsWith('{')) return
    const message = JSON.parse(line)
    if ('event' in message) {
      this.events.push(message)
      return
    }
    const waiter = this.pending.get(message.id)
    if (!waiter) return
    this.pending.delete(message.id)
    if ('error' in message) waiter.reject(new Error(message.error))
    else waiter.resolve(message.ok)
  }

  call(cmd, args) {
    const id = this.nextId++
    return new Promise((resolveCall, reject) => {
      this.pending.set(id, { resolve: resolveCall, reject })
      this.child.stdin.write(`${JSON.stringify({ id, cmd, args })}\n`)
    })
  }

  async stop() {
    const child = this.child
    this.child = null
    child.stdin.end()
    const timer = setTimeout(() => child.kill('SIGKILL'), 5_000)
    await this.exited
    clearTimeout(timer)
  }

  async restart() {
    await this.start()
  }

  async close() {
    if (this.child) await this.stop()
    if (this.home) rmSync(this.home, { recursive: true, force: true })
  }

  async broadcast(type, payload) {
    switch (type) {
      case 'PLAYING_UPDATE':
        return this.call('broadcast_playing_update', { tracks: payload.tracks })
      case 'CONFIG_UPDATE':
        return this.call('broadcast_overlay_config', { payload })
      case 'DECKS_CONFIG':
        return this.call('broadcast_decks_config', { decks: payload.decks })
      default:
        throw new Error(`no broadcast command for ${type}`)
    }
  }

  sendRaw() {
    throw new Error('the real server sends only well-formed messages')
  }

  // What the page sent, as the server saw it: its requests turned into events.
  messages() {
    return this.events.filter((e) => e.event === 'ws:get-decks-config').map(() => JSON.stringify({ type: 'GET_DECKS_CONFIG', payload: {} }))
  }
}

export async function startOverlayServer() {
  const server = serverKind === 'host' ? new HostServer() : new StandInServer()
  await server.start()
  return server
}

// ---------------------------------------------------------------------------
// Chromium: Debian's build, fresh profile, no way out of this machine.

export async function launchOverlayBrowser() {
  const profile = mkdtempSync(join(tmpdir(), 'tarvelo-chromium-'))
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    viewport: { width: 800, height: 450 },
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      // Only loopback names resolve: the page's outside addresses never leave the machine.
      '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE localhost, EXCLUDE 127.0.0.1',
    ],
  })
  // Every request the page makes beyond this machine, refused and noted.
  const outsideRequests = []
  await context.route(
    (url) => !['127.0.0.1', 'localhost'].includes(url.hostname) && url.protocol !== 'data:',
    async (route) => {
      outsideRequests.push(route.request().url())
      await route.abort()
    },
  )
  return {
    context,
    outsideRequests,
    async newPage() {
      const page = await context.newPage()
      page.consoleLines = []
      page.on('console', (message) => page.consoleLines.push(message.text()))
      return page
    },
    async close() {
      await context.close()
      rmSync(profile, { recursive: true, force: true })
    },
  }
}

export async function screenshot(page, name) {
  mkdirSync(artifactsDir, { recursive: true })
  await page.screenshot({ path: join(artifactsDir, `${name}.png`), omitBackground: true })
}

// Opens the page and waits until it has connected and asked for the decks.
export async function openConnectedPage(browser, server) {
  const before = server.messages().length
  const page = await browser.newPage()
  await page.goto(server.pageUrl)
  await waitUntil(() => server.messages().length > before, 'the page to ask for the decks')
  await waitUntil(
    () => page.evaluate(() => document.getElementById('connection-status').className === 'connected'),
    'the status dot to turn connected',
  )
  return page
}

// A track as the front-end sends it.
export function track(id, extra = {}) {
  return { id, title: `Title ${id}`, artist: `Artist ${id}`, deckName: 'Deck A', ...extra }
}

export function svgDataUrl(colour) {
  const svg = `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><rect width="10" height="10" fill="${colour}"/></svg>`
  return `data:image/svg+xml;base64,${Buffer.from(svg).toString('base64')}`
}

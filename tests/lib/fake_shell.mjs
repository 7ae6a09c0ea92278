// A stand-in for the desktop shell behind a page in Chromium. The page gets the program's own
// bridge script (read from src/shell/bridge_script.cpp), so `window.__TARVELO__` behaves as in
// the program; its message channel leads here, to a FakeShell whose state the test controls.
// See tests/lib/browser.mjs for the API.
import { readFileSync } from 'node:fs'
import path from 'node:path'

import { Host, repoRoot } from './host.mjs'

const BINDING = '__tarveloFakeShellCall'
const defaultConfigFixture = path.join(repoRoot, 'tests', 'fixtures', 'default-config.json')

export const bridgeSource = path.join(repoRoot, 'src', 'shell', 'bridge_script.cpp')

// The bridge script as the shell injects it; `file` may name another tree's (benchmarks compare).
export function bridgeScript(file = bridgeSource) {
  const source = readFileSync(file, 'utf8')
  const m = /R"JS\(([\s\S]*?)\)JS"/.exec(source)
  if (!m) throw new Error(`no bridge script in ${file}`)
  return m[1]
}

// The page side: the WebKit message channel the bridge script expects, answered by the
// binding to Node, present only while the bridge script takes hold of it.
export function initScript(file = bridgeSource) {
  return `(() => {
  const call = window.${BINDING};
  delete window.${BINDING};
  const channel = {
    postMessage(message) {
      return call(message).then((answer) => {
        if ('error' in answer) throw answer.error;
        return answer.ok;
      });
    },
  };
  const hadWebkit = 'webkit' in window;
  if (!hadWebkit) window.webkit = { messageHandlers: { tarvelo: channel } };
  ${bridgeScript(file)}
  if (!hadWebkit) delete window.webkit;
})();`
}

let defaultConfigCache

// The back end's default configuration: the fixture when present, else the headless host's answer.
export async function defaultConfig() {
  if (defaultConfigCache === undefined) {
    try {
      defaultConfigCache = JSON.parse(readFileSync(defaultConfigFixture, 'utf8'))
    } catch {
      const host = new Host()
      try {
        defaultConfigCache = JSON.parse(await host.ok('load_config'))
      } finally {
        await host.close()
      }
    }
  }
  return structuredClone(defaultConfigCache)
}

// The back end's form of a save time: "2026-12-16T19:24:08.123+00:00".
function savedAtNow() {
  return new Date()
    .toISOString()
    .replace(/\.000Z$/, 'Z')
    .replace(/Z$/, '+00:00')
}

const DIALOGS = { dialog_open: 'open', dialog_save: 'save', dialog_confirm: 'confirm', dialog_message: 'message' }
const RECORDED_ONLY = ['open_url', 'set_close_guard', 'close_ready']

export class FakeShell {
  constructor({ files = {}, config, autosave = null, fonts = [], wsStatus } = {}) {
    this.files = new Map(Object.entries(files))
    this.config = structuredClone(config)
    this.autosave = structuredClone(autosave)
    this.fonts = structuredClone(fonts)
    this.wsStatus = { ready: true, port: 9876, connected_clients: 0, ...wsStatus }
    this.dialogs = { open: [], save: [], confirm: [], message: [] }
    this.calls = []
    this.surprises = []
    this.overrides = new Map()
    this.callWaiters = new Set()
    this.page = null
    this.pieceCount = 0
  }

  #pieces = new Map()

  // Answers every later call of `name` with `answer(args)` (a function) or the value itself.
  answer(name, answer) {
    this.overrides.set(name, { answer })
  }

  // Rejects every later call of `name` with `text`, as the back end rejects with its error text.
  fail(name, text) {
    this.overrides.set(name, { error: text })
  }

  callsOf(name) {
    return this.calls.filter((c) => c.name === name)
  }

  // Answers the first call (made or coming) of `name` for which `predicate(args)` holds.
  waitForCall(name, predicate = () => true, timeoutMs = 10000) {
    const match = (c) => c.name === name && predicate(c.args)
    const found = this.calls.find(match)
    if (found) return Promise.resolve(found)
    return new Promise((resolve, reject) => {
      const entry = (c) => {
        if (!match(c)) return false
        clearTimeout(timer)
        resolve(c)
        return true
      }
      const timer = setTimeout(() => {
        this.callWaiters.delete(entry)
        reject(new Error(`the page did not call ${name} within ${timeoutMs} ms; calls: ${this.calls.map((c) => c.name).join(', ')}`))
      }, timeoutMs)
      this.callWaiters.add(entry)
    })
  }

  // Delivers an event to the page's listeners the way the shell does.
  async emit(name, payload = {}) {
    if (!this.page) throw new Error('the fake shell has no page yet')
    await this.page.evaluate(([n, text]) => window.__TARVELO__.__emit(n, text), [name, JSON.stringify(payload)])
  }

  // The binding's end: one message of the bridge in, {ok: JSON text} or {error: text} out. A call
  // sent in pieces (a long argument text) is joined as the shell joins it, then handled whole;
  // `pieceCount` counts the pieces received.
  async receive(message) {
    const piece = JSON.parse(message)
    if (piece.name === 'bridge_piece') {
      const { call, name: command, text, last } = piece.args
      this.pieceCount += 1
      let texts = this.#pieces.get(call)
      if (texts === undefined) this.#pieces.set(call, (texts = []))
      texts.push(text)
      if (!last) return { ok: 'null' }
      this.#pieces.delete(call)
      return this.receive(`{"name":${JSON.stringify(command)},"args":${texts.join('')}}`)
    }
    const { name, args } = piece
    const call = { name, args }
    this.calls.push(call)
    for (const w of this.callWaiters) if (w(call)) this.callWaiters.delete(w)
    try {
      const value = await this.#handle(name, args)
      return { ok: JSON.stringify(value === undefined ? null : value) }
    } catch (e) {
      return { error: typeof e === 'string' ? e : String(e?.message ?? e) }
    }
  }

  async #handle(name, args) {
    const override = this.overrides.get(name)
    if (override) {
      if ('error' in override) throw override.error
      return typeof override.answer === 'function' ? override.answer(args) : structuredClone(override.answer)
    }
    if (name in DIALOGS) return this.#dialog(DIALOGS[name], name)
    if (name.startsWith('broadcast_') || name.startsWith('log_') || RECORDED_ONLY.includes(name)) return null
    switch (name) {
      case 'load_config':
        return this.config
      case 'save_config':
        this.config = structuredClone(args.config)
        return null
      case 'load_playlist':
        if (!this.files.has(args.path)) throw 'No such file or directory'
        return JSON.parse(this.files.get(args.path))
      case 'save_playlist':
        this.files.set(args.path, JSON.stringify(args.playlist, null, 2))
        return null
      case 'save_autosave':
        this.autosave = { playlist: args.playlist, originalPath: args.originalPath ?? null, savedAt: savedAtNow() }
        return null
      case 'load_autosave':
        return this.autosave
      case 'has_autosave':
        return this.autosave !== null
      case 'delete_autosave':
        this.autosave = null
        return null
      case 'list_fonts':
        return this.fonts
      case 'get_ws_status':
        return this.wsStatus
      case 'process_image':
        return args.imageData
      case 'validate_playlist_json':
        // Every text reads: a test that needs the back end's own judgement forwards this to a host.
        return { isValid: true, errors: [], warnings: [] }
      default:
        throw `Command ${name} not found`
    }
  }

  #dialog(kind, name) {
    if (this.dialogs[kind].length === 0) {
      this.surprises.push(name)
      throw `fake shell: no answer queued for ${name}`
    }
    return this.dialogs[kind].shift()
  }

  // Connects the shell to a browser context, before any page of it loads, with the bridge script
  // of `bridgeFile`.
  async attach(context, bridgeFile = bridgeSource) {
    await context.exposeBinding(BINDING, (source, message) => {
      this.page = source.page
      return this.receive(message)
    })
    await context.addInitScript({ content: initScript(bridgeFile) })
  }
}

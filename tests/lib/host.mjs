// Starts the headless host with fresh folders and talks its line protocol.
import { spawn } from 'node:child_process'
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import path from 'node:path'
import readline from 'node:readline'
import { fileURLToPath } from 'node:url'

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..')
export const buildDir = process.env.TARVELO_BUILD_DIR || path.join(repoRoot, 'build')

// Fresh HOME and XDG folders for one run of the program; removed by cleanup().
export function makeFolders() {
  const root = mkdtempSync(path.join(tmpdir(), 'tarvelo-test-'))
  const env = {
    ...process.env,
    HOME: path.join(root, 'home'),
    XDG_DATA_HOME: path.join(root, 'data'),
    XDG_STATE_HOME: path.join(root, 'state'),
    GSETTINGS_BACKEND: 'memory',
  }
  return {
    root,
    env,
    dataDir: path.join(root, 'data', 'com.tarvelo.app'),
    logDir: path.join(root, 'state', 'com.tarvelo.app', 'logs'),
    cleanup: () => rmSync(root, { recursive: true, force: true }),
  }
}

// Waits until `predicate` holds for one of `list`'s items, present or arriving.
function waitIn(list, waiters, predicate, what, timeoutMs) {
  const found = list.find(predicate)
  if (found !== undefined) return Promise.resolve(found)
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      waiters.delete(entry)
      reject(new Error(`timed out after ${timeoutMs} ms waiting for ${what}`))
    }, timeoutMs)
    const entry = (item) => {
      if (!predicate(item)) return false
      clearTimeout(timer)
      resolve(item)
      return true
    }
    waiters.add(entry)
  })
}

export class Host {
  // `limits`: arguments of the shell's `ulimit`, each applied to the host alone before it starts
  // (for example ['-S -n 1024']). `wrapper`: a command line the host runs under (for example
  // setpriv, to run it as another user).
  constructor({ env, folders, limits = [], wrapper = [] } = {}) {
    this.folders = folders ?? makeFolders()
    this.nextId = 1
    this.answers = new Map()
    this.answerWaiters = new Map()
    this.lineWaiters = []
    this.events = []
    this.eventWaiters = new Set()
    this.console = []
    this.consoleWaiters = new Set()
    this.stderr = ''
    const program = path.join(buildDir, 'tarvelo-headless')
    const limited = limits.map((l) => `ulimit ${l} && `).join('')
    const [command, ...args] = [...wrapper, ...(limits.length ? ['/bin/sh', '-c', `${limited}exec "$0"`, program] : [program])]
    this.proc = spawn(command, args, {
      env: { ...this.folders.env, ...env },
      stdio: ['pipe', 'pipe', 'pipe'],
    })
    this.exited = new Promise((resolve) => this.proc.on('exit', (code, signal) => resolve({ code, signal })))
    this.proc.stderr.on('data', (d) => (this.stderr += d))
    readline.createInterface({ input: this.proc.stdout }).on('line', (line) => this.#onLine(line))
  }

  #onLine(line) {
    if (!line.startsWith('{')) {
      this.console.push(line)
      for (const w of this.consoleWaiters) if (w(line)) this.consoleWaiters.delete(w)
      return
    }
    const msg = JSON.parse(line)
    if ('event' in msg) {
      this.events.push(msg)
      for (const w of this.eventWaiters) if (w(msg)) this.eventWaiters.delete(w)
      return
    }
    const next = this.lineWaiters.shift()
    if (next) return next(line)
    const waiter = this.answerWaiters.get(msg.id)
    if (waiter) {
      this.answerWaiters.delete(msg.id)
      waiter({ ...msg, raw: line })
    } else {
      this.answers.set(msg.id, { ...msg, raw: line })
    }
  }

  // Sends one request and answers {ok} or {error}, plus the raw answer line.
  call(cmd, args = {}, timeoutMs = 10000) {
    const id = this.nextId++
    this.proc.stdin.write(JSON.stringify({ id, cmd, args }) + '\n')
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no answer to ${cmd} in ${timeoutMs} ms`)), timeoutMs)
      this.answerWaiters.set(id, (msg) => {
        clearTimeout(timer)
        resolve(msg)
      })
    })
  }

  // Sends one line (a text or bytes) as it stands and answers the next answer line, raw, whatever its id (a line
  // the host refuses may carry none, or an id that is no usable key).
  sendLine(line, timeoutMs = 10000) {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no answer to ${line.slice(0, 80)}`)), timeoutMs)
      this.lineWaiters.push((raw) => {
        clearTimeout(timer)
        resolve(raw)
      })
      this.proc.stdin.write(Buffer.concat([Buffer.from(line), Buffer.from('\n')]))
    })
  }

  // Calls a command that must succeed and answers its value.
  async ok(cmd, args = {}) {
    const answer = await this.call(cmd, args)
    if ('error' in answer) throw new Error(`${cmd} failed: ${answer.error}`)
    return answer.ok
  }

  waitForEvent(name, predicate = () => true, timeoutMs = 10000) {
    return waitIn(this.events, this.eventWaiters, (e) => e.event === name && predicate(e.payload), `event ${name}`, timeoutMs)
  }

  waitForConsole(predicate, timeoutMs = 10000) {
    return waitIn(this.console, this.consoleWaiters, predicate, 'a console line', timeoutMs)
  }

  // Ends the input (the host exits 0 once every answer is out) and waits for the exit.
  async close(timeoutMs = 10000) {
    this.proc.stdin.end()
    const timer = setTimeout(() => this.proc.kill('SIGKILL'), timeoutMs)
    const result = await this.exited
    clearTimeout(timer)
    this.folders.cleanup()
    return result
  }

  kill() {
    this.proc.kill('SIGKILL')
    return this.exited
  }
}

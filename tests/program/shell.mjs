// Runs the desktop program on a virtual display of its own and reads what the page says on
// the console. Every process started here runs in a process group of its own, ended whole.
import { spawn, spawnSync } from 'node:child_process'
import { existsSync, mkdirSync, readFileSync, readdirSync } from 'node:fs'
import path from 'node:path'
import readline from 'node:readline'
import assert from 'node:assert/strict'
import { after, before } from 'node:test'

import { buildDir, makeFolders, repoRoot } from '../lib/host.mjs'

export const artifactsDir = path.join(repoRoot, 'tests', 'artifacts')

function onPath(tool) {
  return spawnSync('sh', ['-c', `command -v ${tool}`], { stdio: 'ignore' }).status === 0
}

// Resolves when `proc` exits, with {code, signal}.
function exitOf(proc) {
  return new Promise((resolve) => {
    if (proc.exitCode !== null || proc.signalCode !== null) resolve({ code: proc.exitCode, signal: proc.signalCode })
    else proc.once('exit', (code, signal) => resolve({ code, signal }))
  })
}

// Whether a process of group `pgid` still runs. A process that has ended but waits to be reaped
// (its parent gone, the system's init not yet round) counts as ended: it holds nothing.
function groupAlive(pgid) {
  try {
    process.kill(-pgid, 0)
  } catch {
    return false
  }
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue
    let stat
    try {
      stat = readFileSync(`/proc/${entry}/stat`, 'utf8')
    } catch {
      continue
    }
    // pid (comm) state ppid pgrp ...: comm may hold spaces and parentheses, so read after the last ")".
    const [state, , pgrp] = stat.slice(stat.lastIndexOf(')') + 2).split(' ')
    if (Number(pgrp) === pgid && state !== 'Z') return true
  }
  return false
}

// Polls `check` until it holds or `timeoutMs` passes; answers whether it held.
async function pollUntil(check, timeoutMs, everyMs = 50) {
  const deadline = Date.now() + timeoutMs
  for (;;) {
    if (await check()) return true
    if (Date.now() >= deadline) return false
    await new Promise((r) => setTimeout(r, everyMs))
  }
}

// Ends a whole process group: SIGTERM, then SIGKILL for what is left after `graceMs`.
// Answers whether the group is gone.
export async function endGroup(pgid, graceMs = 3000) {
  if (!groupAlive(pgid)) return true
  try {
    process.kill(-pgid, 'SIGTERM')
  } catch {
    // the group ended meanwhile
  }
  if (await pollUntil(() => !groupAlive(pgid), graceMs)) return true
  try {
    process.kill(-pgid, 'SIGKILL')
  } catch {
    // the group ended meanwhile
  }
  return pollUntil(() => !groupAlive(pgid), 5000)
}

// An Xvfb server on a display number it picks itself (-displayfd), large enough for the window.
export async function startDisplay(timeoutMs = 10000) {
  const proc = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', `${screenSize.width}x${screenSize.height}x24`, '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
    detached: true,
  })
  let stderr = ''
  proc.stderr.on('data', (d) => (stderr += d))
  const number = await new Promise((resolve, reject) => {
    let text = ''
    const timer = setTimeout(() => reject(new Error(`Xvfb gave no display in ${timeoutMs} ms: ${stderr}`)), timeoutMs)
    proc.stdio[3].on('data', (d) => {
      text += d
      if (text.includes('\n')) {
        clearTimeout(timer)
        resolve(text.trim())
      }
    })
    proc.once('exit', (code) => {
      clearTimeout(timer)
      reject(new Error(`Xvfb ended (${code}) before giving a display: ${stderr}`))
    })
  })
  return {
    display: `:${number}`,
    proc,
    stop: () => endGroup(proc.pid),
  }
}

export const programPath = path.join(buildDir, 'tarvelo')
export const bridgeProbePath = path.join(buildDir, 'tests', 'tarvelo-bridge-probe')

// The program on `display` with fresh folders. Console lines of the page (written by the
// web view to the program's output streams) are collected from both streams.
export class Shell {
  constructor({ display, env = {}, program = programPath, folders = makeFolders() }) {
    this.folders = folders
    this.lines = []
    this.waiters = new Set()
    this.watchers = new Set()
    this.proc = spawn(program, [], {
      env: { ...this.folders.env, DISPLAY: display, ...env },
      stdio: ['ignore', 'pipe', 'pipe'],
      detached: true,
    })
    this.pgid = this.proc.pid
    this.exited = exitOf(this.proc)
    for (const stream of [this.proc.stdout, this.proc.stderr])
      readline.createInterface({ input: stream }).on('line', (line) => this.#onLine(line))
  }

  #onLine(line) {
    this.lines.push(line)
    for (const w of this.waiters) if (w(line)) this.waiters.delete(w)
    for (const watcher of this.watchers) watcher(line)
  }

  // Calls `callback` with every output line from now on.
  watch(callback) {
    this.watchers.add(callback)
  }

  // Answers the first output line (present or arriving) for which `predicate` holds.
  waitForLine(predicate, what, timeoutMs = 30000) {
    const found = this.lines.find(predicate)
    if (found !== undefined) return Promise.resolve(found)
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.waiters.delete(entry)
        reject(new Error(`timed out after ${timeoutMs} ms waiting for ${what}; output so far:\n${this.lines.join('\n')}`))
      }, timeoutMs)
      const entry = (line) => {
        if (!predicate(line)) return false
        clearTimeout(timer)
        resolve(line)
        return true
      }
      this.waiters.add(entry)
      this.exited.then(({ code, signal }) => {
        if (!this.waiters.delete(entry)) return
        clearTimeout(timer)
        reject(new Error(`the program ended (${code ?? signal}) while waiting for ${what}:\n${this.lines.join('\n')}`))
      })
    })
  }

  // The text after "[Tarvelo] " of the page's first console line that starts with `prefix` there.
  async waitForPageLine(prefix, timeoutMs) {
    const marker = '[Tarvelo] '
    const line = await this.waitForLine((l) => l.includes(marker + prefix), `the page's line "${prefix}"`, timeoutMs)
    return line.slice(line.indexOf(marker) + marker.length)
  }

  // Ends the program's whole process group (the web view's helper processes with it).
  async stop() {
    const gone = await endGroup(this.pgid)
    this.folders.cleanup()
    return gone
  }
}

// Hooks of a test file whose programs share one virtual display: it starts before the tests;
// after them every program started with `start` and then the display are stopped, and each
// must leave nothing behind. The returned object holds `display` once it is up.
export function shellsOnOneDisplay() {
  const run = {
    display: null,
    started: [],
    start(options = {}) {
      const shell = new Shell({ display: run.display.display, ...options })
      run.started.push(shell)
      return shell
    },
  }
  before(async () => {
    run.display = await startDisplay()
  })
  after(async () => {
    for (const shell of run.started) assert.ok(await shell.stop(), 'the program left processes behind')
    if (run.display) assert.ok(await run.display.stop(), 'Xvfb did not end')
  })
  return run
}

export { pollUntil, groupAlive }

export const canScreenshot = () => onPath('import') && onPath('convert')

// A picture of the whole display in tests/artifacts/, taken once the screen shows more than
// a blank background; answers the file, or null when nothing was painted within `timeoutMs`.
export async function screenshot(display, name, timeoutMs = 15000) {
  mkdirSync(artifactsDir, { recursive: true })
  const file = path.join(artifactsDir, name)
  const env = { ...process.env, DISPLAY: display }
  const painted = await pollUntil(
    () => {
      const shot = spawnSync('import', ['-window', 'root', file], { env, timeout: 10000 })
      if (shot.status !== 0 || !existsSync(file)) return false
      const colours = spawnSync('convert', [file, '-format', '%k', 'info:'], { encoding: 'utf8', timeout: 10000 })
      return colours.status === 0 && Number(colours.stdout.trim()) > 16
    },
    timeoutMs,
    200,
  )
  return painted ? file : null
}

export const canReadWindows = () => onPath('xwininfo')

// Position and size of the top-level window titled `title`, or null when there is none.
export function windowGeometry(display, title) {
  const info = spawnSync('xwininfo', ['-name', title], {
    env: { ...process.env, DISPLAY: display },
    encoding: 'utf8',
    timeout: 10000,
  })
  if (info.status !== 0) return null
  const field = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(info.stdout)?.[1])
  return { x: field('Absolute upper-left X'), y: field('Absolute upper-left Y'), width: field('Width'), height: field('Height') }
}

export const screenSize = { width: 1280, height: 900 }

// CPU while the DJ leaves the program alone in five states, against its peer: the same built
// front-end in Chromium's app mode (--disable-gpu, a stand-in command channel as in
// bench/startup_bench.mjs), brought into the same five states in the same run.
//
//   flock /tmp/tarvelo-ports.lock node bench/e2e/cpu_bench.mjs [seconds] [rounds]
//
// Build first (scripts/build.sh); TARVELO_BUILD_DIR picks the build, default ./build, and
// TARVELO_DIST_DIR the front-end it embeds, served to the peer, default frontend/dist.
// TARVELO_BASELINE_BUILD_DIR names another build (an older commit's) whose program is measured in
// the same run, after this one, for figures before and after side by side. The lock
// keeps the program's overlay server off ports that a test is using. Each state is measured for
// `seconds` (default 15) after a 3 s settle, `rounds` times (default 1; the median is reported),
// with nothing driving either side meanwhile. The states:
//
//   waiting   just started, empty set, no overlay client (status "waiting")
//   idle set  a 12-track set open, an overlay client connected, nothing playing
//   live set  recording, two tracks playing on two decks, unsaved
//   stopped   recording stopped, unsaved
//   replay    that recording replayed, seen in the list: its lock warning and two tracks playing
//
// A replay lasts as long as the recording, which is a little longer than the live set's settle
// and measuring time: the replay settles 1 s only, and a figure taken after the replay ended is
// reported so and left out.
// The program is started by WebKitWebDriver on a virtual display with fresh folders, as the
// end-to-end tests start it; its overlay client is a WebSocket client in this script. CPU is
// utime + stime from /proc/PID/stat, summed over the program and its descendants (the web view's
// processes), resp. over Chromium's process group, as a percentage of one core. The driver, the
// display and this script are not counted. The machine is shared: every figure comes with the
// 1-minute load and how busy all cores were over the same window.
import { spawn } from 'node:child_process'
import { existsSync, mkdirSync, readFileSync, realpathSync, writeFileSync } from 'node:fs'
import { createRequire } from 'node:module'
import os from 'node:os'
import path from 'node:path'

import { DrivenProgram, RemoteClient, playlist, track, writeConfig } from '../../tests/lib/e2e.mjs'
import { makeFolders, repoRoot } from '../../tests/lib/host.mjs'
import { endGroup, pollUntil, programPath, startDisplay } from '../../tests/program/shell.mjs'
import {
  allProcesses,
  checkBuiltPeer,
  peerChromiumFlags,
  readStat,
  servePeer as servePeerFiles,
  standInInvoke,
  withDescendants,
} from '../lib/peer.mjs'

// playwright-core is installed with the tests' own packages.
const { chromium } = createRequire(path.join(repoRoot, 'tests', 'package.json'))('playwright-core')

const seconds = Number(process.argv[2] ?? 15)
const rounds = Number(process.argv[3] ?? 1)
const settleMs = 3000
const chromiumPath = '/usr/bin/chromium'
const distDir = process.env.TARVELO_DIST_DIR || path.join(repoRoot, 'frontend', 'dist')
const baselineBuild = process.env.TARVELO_BASELINE_BUILD_DIR
const ticksPerSecond = 100 // USER_HZ on Linux
const targets = { live: 15, liveRatio: 0.5, other: 2 }
const states = ['waiting', 'idle set', 'live set', 'stopped', 'replay']
const replaySettleMs = 1000

function fail(text) {
  console.error(`cpu_bench: ${text}`)
  process.exit(2)
}

if (!(seconds >= 1)) fail(`the measuring time must be at least 1 s, not "${process.argv[2]}"`)
if (!Number.isInteger(rounds) || rounds < 1) fail(`the number of rounds must be a whole number from 1, not "${process.argv[3]}"`)
const distIndex = checkBuiltPeer({ fail, distDir, chromiumPath })
if (baselineBuild && !existsSync(path.join(baselineBuild, 'tarvelo'))) fail(`no program in the baseline build ${baselineBuild}`)

// ---------------------------------------------------------------------------------------------
// Processes and their CPU time

// A name for each process: the program's own, the web view's helpers, Chromium's by --type.
function kindOf(pid, comm) {
  if (comm !== 'chromium') return comm
  let cmdline = ''
  try {
    cmdline = readFileSync(`/proc/${pid}/cmdline`, 'utf8')
  } catch {
    // ended meanwhile
  }
  const type = /--type=([a-z-]+)/.exec(cmdline)?.[1]
  if (!type) return 'chromium browser'
  const sub = /--utility-sub-type=([\w.]+)/.exec(cmdline)?.[1]
  return `chromium ${type}${sub ? ` (${sub.split('.').at(-1)})` : ''}`
}

// All cores' busy and total ticks, from the first line of /proc/stat.
function machineTicks() {
  const [, ...f] = readFileSync('/proc/stat', 'utf8').split('\n')[0].trim().split(/\s+/).map(Number)
  const idle = f[3] + f[4]
  const total = f.reduce((a, b) => a + b, 0)
  return { busy: total - idle, total }
}

// CPU of the processes `members()` names over `ms`, per kind, in % of one core. A process that
// starts meanwhile counts from 0; one that ends meanwhile is lost (none should).
async function cpuOver(members, ms) {
  const first = new Map(
    members()
      .map((pid) => [pid, readStat(pid)])
      .filter(([, s]) => s),
  )
  const machine0 = machineTicks()
  const t0 = process.hrtime.bigint()
  await new Promise((r) => setTimeout(r, ms)) // the quiet window is what is measured
  const elapsed = Number(process.hrtime.bigint() - t0) / 1e9
  const machine1 = machineTicks()
  const perKind = new Map()
  for (const pid of new Set([...first.keys(), ...members()])) {
    const now = readStat(pid)
    if (!now) continue
    const used = now.ticks - (first.get(pid)?.ticks ?? 0)
    const kind = kindOf(pid, now.comm)
    perKind.set(kind, (perKind.get(kind) ?? 0) + used)
  }
  const percent = (ticks) => (100 * ticks) / ticksPerSecond / elapsed
  const kinds = Object.fromEntries([...perKind].sort(([, a], [, b]) => b - a).map(([k, t]) => [k, percent(t)]))
  return {
    total: Object.values(kinds).reduce((a, b) => a + b, 0),
    kinds,
    load: os.loadavg()[0],
    machineBusy: (100 * (machine1.busy - machine0.busy)) / (machine1.total - machine0.total),
  }
}

// ---------------------------------------------------------------------------------------------
// The set

const trackCount = 12
const setTracks = Array.from({ length: trackCount }, (_, i) =>
  track(`t${i + 1}`, `Track ${i + 1}`, i % 2 === 0 ? 'deck-1' : 'deck-2', i + 1, { artist: `Artist ${i + 1}` }),
)
const setRecord = playlist('CPU bench', setTracks)

// ---------------------------------------------------------------------------------------------
// The two sides, each able to reach the four states in order

const pageSteps = {
  waitFor: (state) =>
    ({
      waiting: `document.querySelector('.ws-status.status-waiting') !== null`,
      // The rows out of the window's sight are not drawn: the first one stands for the set.
      'idle set': `document.querySelector('.track-item [data-test=title]')?.value === 'Track 1' && document.querySelector('.ws-status.status-connected') !== null`,
      'live set': `document.querySelectorAll('.track-item.playing').length === 2 && document.querySelector('.clock.running') !== null && document.querySelector('.dirty-indicator') !== null`,
      stopped: `document.querySelectorAll('.track-item.playing').length === 0 && document.querySelector('.clock') !== null && document.querySelector('.clock.running') === null && document.querySelector('.dirty-indicator') !== null`,
      replay: `document.querySelectorAll('.track-item.playing').length === 2 && document.querySelector('.section-header .replay-locked-warning') !== null`,
    })[state],
  // Start the recording, then the play buttons of the first two rows (decks 1 and 2).
  startLive: `document.querySelector('[data-test=start]').click();
    await new Promise((r) => setTimeout(r, 200));
    const rows = document.querySelectorAll('.track-item');
    rows[0].querySelector('[data-test=play]').click();
    await new Promise((r) => setTimeout(r, 200));
    rows[1].querySelector('[data-test=play]').click();`,
  stopRecording: `document.querySelector('[data-test=stop]').click();
    for (let i = 0; i < 100 && !document.querySelector('[data-test=confirm-stop]'); i++) await new Promise((r) => setTimeout(r, 20));
    document.querySelector('[data-test=confirm-stop]').click();`,
  // Replay from the summary, then back to the list.
  startReplay: `document.querySelector('[data-test=summary]').click();
    for (let i = 0; i < 100 && !document.querySelector('.btn-replay'); i++) await new Promise((r) => setTimeout(r, 20));
    document.querySelector('.btn-replay').click();
    for (let i = 0; i < 100 && !document.querySelector('.btn-stop-replay'); i++) await new Promise((r) => setTimeout(r, 20));
    document.querySelector('[data-test=summary]').click();`,
  // The next page step after a state's name.
  enter: { 'live set': 'startLive', stopped: 'stopRecording', replay: 'startReplay' },
}

class ProgramSide {
  constructor(name = 'program (WebKitGTK)', file = programPath) {
    this.name = name
    this.file = file
  }

  async start(display) {
    this.folders = makeFolders()
    mkdirSync(this.folders.root, { recursive: true })
    const setFile = path.join(this.folders.root, 'set.json')
    writeFileSync(setFile, JSON.stringify(setRecord))
    writeConfig(this.folders, { recentPlaylists: [setFile] })
    this.program = await DrivenProgram.start({ display, folders: this.folders, program: this.file })
    this.port = await this.program.overlayPort()
    this.pid = this.findProgram()
  }

  // The program's own process: the driver's child running the built program.
  findProgram() {
    const exe = realpathSync(this.file)
    const found = allProcesses().find((p) => {
      if (p.ppid !== this.program.driver.proc.pid) return false
      try {
        return realpathSync(`/proc/${p.pid}/exe`) === exe
      } catch {
        return false
      }
    })
    if (!found) throw new Error('the program is not running under the driver')
    return found.pid
  }

  members = () => withDescendants([this.pid])

  until(state) {
    return this.program.until(pageSteps.waitFor(state), `the state "${state}"`, 20000)
  }

  async holds(state) {
    return (await this.program.script(`return Boolean(${pageSteps.waitFor(state)});`)) === true
  }

  async enter(state) {
    if (state === 'idle set') {
      await this.program.openMostRecent()
      this.remote = await RemoteClient.connect(this.port)
    } else await this.program.script(pageSteps[pageSteps.enter[state]])
    await this.until(state)
  }

  async stop() {
    this.remote?.close()
    await this.program?.stop()
    this.folders?.cleanup()
  }
}

// Answers of the peer's stand-in channel, in the shapes the program answers with.
function standInAnswer(name, args, standIn) {
  if (name.startsWith('log_') || name.startsWith('broadcast_')) return null
  switch (name) {
    case 'get_ws_status':
      return { ready: true, port: 9876, connected_clients: standIn.clients }
    case 'load_config':
      return standIn.config
    case 'save_config':
    case 'save_autosave':
    case 'delete_autosave':
    case 'set_close_guard':
    case 'close_ready':
      return null
    case 'load_autosave':
      return null
    case 'has_autosave':
      return false
    case 'list_fonts':
      return []
    case 'get_log_path':
      return '/dev/null'
    case 'list_recent_playlists':
      return args.paths.map((p) => [p, setRecord.name])
    case 'load_playlist':
      if (args.path === standIn.setPath) return setRecord
  }
  throw `Unknown command: ${name}`
}

// The shell injects its channel before any page script; the stand-in does the same, sends each
// call to this script's server, and keeps the page's event listeners so that this script can
// deliver an event as the shell does (window.__benchEmit).
const standInBridge = `<script>
(function () {
  var listeners = {};
  ${standInInvoke}
  function listen(name, callback) {
    (listeners[name] = listeners[name] || []).push(callback);
    return function () { listeners[name] = listeners[name].filter(function (c) { return c !== callback; }); };
  }
  window.__benchEmit = function (name, payload) { (listeners[name] || []).forEach(function (c) { c(payload); }); };
  Object.defineProperty(window, '__TARVELO__', { value: Object.freeze({ invoke: invoke, listen: listen }) });
})();
</script>`

function servePeer(standIn) {
  const peerIndex = distIndex.replace('<head>', `<head>\n${standInBridge}`)
  return servePeerFiles({
    distDir,
    peerIndex,
    answer(body) {
      try {
        const { name, args } = JSON.parse(body)
        return { ok: standInAnswer(String(name), args ?? {}, standIn) }
      } catch (e) {
        const answer = { error: String(e) }
        standIn.refused.add(answer.error)
        return answer
      }
    },
  })
}

class PeerSide {
  name = 'peer (Chromium app mode)'

  async start(display) {
    this.folders = makeFolders()
    mkdirSync(this.folders.root, { recursive: true })
    const defaults = JSON.parse(readFileSync(path.join(repoRoot, 'tests', 'fixtures', 'default-config.json'), 'utf8'))
    const setPath = path.join(this.folders.root, 'set.json')
    this.standIn = { clients: 0, setPath, config: { ...defaults, language: 'en', recentPlaylists: [setPath] }, refused: new Set() }
    this.server = await servePeer(this.standIn)
    const profile = path.join(this.folders.root, 'chromium-profile')
    this.proc = spawn(
      chromiumPath,
      [
        ...peerChromiumFlags,
        '--remote-debugging-port=0',
        `--user-data-dir=${profile}`,
        `--app=http://127.0.0.1:${this.server.address().port}/`,
      ],
      { env: { ...this.folders.env, DISPLAY: display }, stdio: ['ignore', 'ignore', 'pipe'], detached: true },
    )
    // Its last words, for the error when it never comes up.
    let said = ''
    this.proc.stderr.on('data', (d) => (said = (said + d).slice(-2000)))
    const portFile = path.join(profile, 'DevToolsActivePort')
    if (!(await pollUntil(() => existsSync(portFile) && readFileSync(portFile, 'utf8').includes('\n'), 60000)))
      throw new Error(`Chromium opened no debugging port; it said:\n${said}`)
    const cdpPort = readFileSync(portFile, 'utf8').split('\n')[0]
    this.browser = await chromium.connectOverCDP(`http://127.0.0.1:${cdpPort}`)
    let page
    await pollUntil(
      () =>
        (page = this.browser
          .contexts()[0]
          ?.pages()
          .find((p) => p.url().startsWith('http://127.0.0.1'))) !== undefined,
      30000,
    )
    if (!page) throw new Error('Chromium shows no page of the front-end')
    this.page = page
    await this.until('waiting')
  }

  // Chromium's whole group: the browser and every helper it started.
  members = () => {
    const group = allProcesses()
      .filter((p) => p.pgrp === this.proc.pid)
      .map((p) => p.pid)
    return withDescendants(group.length ? group : [this.proc.pid])
  }

  async until(state) {
    await this.page.waitForFunction(pageSteps.waitFor(state), undefined, { timeout: 20000, polling: 100 })
  }

  async holds(state) {
    return (await this.page.evaluate(`Boolean(${pageSteps.waitFor(state)})`)) === true
  }

  script(body) {
    return this.page.evaluate(`(async () => { ${body} })()`)
  }

  async enter(state) {
    if (state === 'idle set') {
      await this.script(`document.querySelector('[data-test=open]').click();
        for (let i = 0; i < 100 && !document.querySelector('[data-test=open-recent]'); i++) await new Promise((r) => setTimeout(r, 20));
        document.querySelector('[data-test=open-recent]').click();`)
      this.standIn.clients = 1
      await this.page.evaluate(() => window.__benchEmit('ws:client-connected', { client_count: 1 }))
    } else await this.script(pageSteps[pageSteps.enter[state]])
    await this.until(state)
  }

  async stop() {
    // A browser reached over CDP is only disconnected by close(); the group is ended below.
    await this.browser?.close().catch(() => {})
    if (this.proc) await endGroup(this.proc.pid)
    this.server?.close()
    this.folders?.cleanup()
  }
}

// ---------------------------------------------------------------------------------------------

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b)
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2
}
const pct = (v) => `${v.toFixed(1).padStart(5)} %`

async function runSide(side, display) {
  const figures = {}
  try {
    await side.start(display)
    for (const state of states) {
      if (state !== 'waiting') await side.enter(state)
      // Let the state's own start-up work pass.
      await new Promise((r) => setTimeout(r, state === 'replay' ? replaySettleMs : settleMs))
      const measured = []
      for (let round = 0; round < rounds; round++) {
        const m = await cpuOver(side.members, seconds * 1000)
        const held = await side.holds(state)
        if (held) measured.push(m)
        const kinds = Object.entries(m.kinds)
          .filter(([, v]) => v >= 0.05)
          .map(([k, v]) => `${k} ${v.toFixed(1)}`)
          .join(', ')
        console.log(
          `${side.name.padEnd(26)} ${state.padEnd(9)} ${pct(m.total)}  (${kinds})  load ${m.load.toFixed(1)}, all cores ${m.machineBusy.toFixed(0)} % busy${held ? '' : '; the state ended meanwhile: left out'}`,
        )
      }
      if (measured.length === 0) continue
      figures[state] = {
        total: median(measured.map((m) => m.total)),
        load: median(measured.map((m) => m.load)),
        busy: median(measured.map((m) => m.machineBusy)),
      }
    }
    if (side.standIn?.refused.size) console.log(`  the stand-in channel refused: ${[...side.standIn.refused].join('; ')}`)
  } finally {
    await side.stop()
  }
  return figures
}

const display = await startDisplay()
const results = {}
let side
for (const signal of ['SIGINT', 'SIGTERM'])
  process.once(signal, () =>
    (side?.stop() ?? Promise.resolve())
      .catch(() => {})
      .finally(() => display.stop())
      .finally(() => process.exit(130)),
  )
try {
  console.log(
    `machine: ${os.cpus().length} cores, load average ${os
      .loadavg()
      .map((l) => l.toFixed(1))
      .join(' ')} at the start`,
  )
  console.log(`CPU of one core over ${seconds} s per state (${rounds} round${rounds > 1 ? 's' : ''}), per process kind:`)
  // The peer first: started after the program on the same display, Chromium at times never
  // came up (no debugging port within a minute).
  const sides = [new PeerSide(), new ProgramSide()]
  if (baselineBuild) sides.push(new ProgramSide('baseline (WebKitGTK)', path.join(baselineBuild, 'tarvelo')))
  for (side of sides) results[side.name] = await runSide(side, display.display)
  side = undefined
} catch (e) {
  console.error(`cpu_bench: ${e.stack ?? e}`)
  process.exitCode = 1
} finally {
  await side?.stop().catch(() => {})
  await display.stop()
}

if (process.exitCode !== 1) {
  const [peer, program, baseline] = Object.values(results)
  console.log('')
  const baselineHead = baseline ? ` ${'baseline'.padStart(9)}` : ''
  console.log(`${'state'.padEnd(10)} ${'program'.padStart(9)}${baselineHead} ${'peer'.padStart(9)}   ratio   target`)
  const shown = (figure) => (figure ? pct(figure.total) : '   none').padStart(9)
  for (const state of states) {
    const p = program[state]?.total ?? NaN
    const q = peer[state]?.total ?? NaN
    const before = baseline ? ` ${shown(baseline[state])}` : ''
    let target = `at most ${targets.other} %: ${p <= targets.other ? 'met' : 'missed'}`
    if (state === 'live set')
      target = `at most ${targets.live} % and ${targets.liveRatio}x the peer: ${p <= targets.live && p <= targets.liveRatio * q ? 'met' : 'missed'}`
    // It moves like a live set, without a clock: compared with the baseline only.
    if (state === 'replay') target = 'none'
    console.log(
      `${state.padEnd(10)} ${shown(program[state])}${before} ${shown(peer[state])}   ${(p / q).toFixed(2).padStart(5)}   ${target}`,
    )
  }
  console.log(
    `machine: load average ${os
      .loadavg()
      .map((l) => l.toFixed(1))
      .join(' ')} at the end`,
  )
}

// Start-up time and memory of the desktop program against its peer: the same built front-end
// served on loopback and opened in Chromium's app mode. Both run on one virtual display, with
// fresh HOME and XDG folders each run, one after the other (never side by side).
//
//   flock /tmp/tarvelo-ports.lock node bench/startup_bench.mjs [runs] [warm-up runs]
//   node bench/startup_bench.mjs --own-network [runs] [warm-up runs]
//
// Build first (scripts/build.sh); TARVELO_BUILD_DIR picks the build, default ./build. The lock
// keeps the program's overlay server off ports that a test is using; with --own-network the run
// starts again in a network namespace of its own (unshare), where the ports are its own. Defaults: 5 runs, after 1
// warm-up round (both sides, not counted) so that neither side pays alone for a cold disk cache.
//
// Start-up: from just before the launch to the page's first command call.
//   - program: the page's line "[WS Events] Server already running on port: N" (or, when the
//     server was not up yet, its announcement "[WS Event] Server ready on port: N") on its
//     output. The page writes it once its status call has been answered, so this side also pays
//     for that round trip.
//   - peer: launch includes Chromium's own start (its wrapper script too). Outside the desktop
//     shell the page has no command channel, so the served index.html gets a minimal stand-in
//     as its first script, as the shell injects its own before any page script runs; the
//     stand-in sends each call to this script's loopback server, which notes the first one.
// Both sides draw in software: the program does on a virtual display (src/shell/drawing_policy.h),
// the peer runs with --disable-gpu.
// Memory: resident (RSS) and proportional (PSS) set size summed over every process of the run
// after 5 s idle: its process group, its descendants, and whatever escaped both into a session
// of its own but names the run's folders on its command line (Chromium's crash handlers).
// Summed RSS counts a shared page again in every process that maps it; PSS shares it out, so
// it is the fairer figure for a tree of many processes. Xvfb and this script's file server are not counted.
import { spawn, spawnSync } from 'node:child_process'
import os from 'node:os'
import { readFileSync } from 'node:fs'
import path from 'node:path'
import readline from 'node:readline'

import { makeFolders, repoRoot } from '../tests/lib/host.mjs'
import { endGroup, pollUntil, programPath, startDisplay } from '../tests/program/shell.mjs'
import {
  allProcesses,
  checkBuiltPeer,
  peerChromiumFlags,
  processMemory,
  readStat,
  servePeer as servePeerFiles,
  standInInvoke,
  withDescendants,
} from './lib/peer.mjs'

if (process.argv[2] === '--own-network') {
  // Loopback comes up down in a new namespace: bring it up, then run this script again inside.
  const unshare = process.getuid() === 0 ? ['--net'] : ['--net', '--map-root-user']
  const again = spawnSync(
    'unshare',
    [...unshare, 'sh', '-c', 'ip link set lo up && exec "$0" "$@"', process.execPath, process.argv[1], ...process.argv.slice(3)],
    {
      stdio: 'inherit',
    },
  )
  if (again.error) console.error(`startup_bench: cannot start a network namespace: ${again.error.message}`)
  process.exit(again.status ?? 2)
}

const runs = Number(process.argv[2] ?? 5)
const warmups = Number(process.argv[3] ?? 1)
const idleMs = 5000
const readyTimeoutMs = 60000
const chromiumPath = '/usr/bin/chromium'
const distDir = path.join(repoRoot, 'frontend', 'dist')
const targets = { startup: 0.7, memory: 0.5 }

function fail(text) {
  console.error(`startup_bench: ${text}`)
  process.exit(2)
}

if (!Number.isInteger(runs) || runs < 1) fail(`the number of runs must be a whole number from 1, not "${process.argv[2]}"`)
if (!Number.isInteger(warmups) || warmups < 0) fail(`the number of warm-up runs must be a whole number from 0, not "${process.argv[3]}"`)
// The peer must be shown what the program shows.
const distIndex = checkBuiltPeer({ fail, distDir, chromiumPath })

// ---------------------------------------------------------------------------------------------
// Processes

function cmdlineOf(pid) {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, 'utf8').replaceAll('\0', ' ')
  } catch {
    return ''
  }
}

// Live (not zombie) processes of one run: group `pgid`, the descendants of `pgid`, and those
// whose command line names `marker` (the run's own temporary folder).
function runMembers(pgid, marker) {
  const all = allProcesses()
  const roots = all.filter((p) => p.pgrp === pgid || p.pid === pgid || cmdlineOf(p.pid).includes(marker)).map((p) => p.pid)
  return withDescendants(roots, all)
}

function memoryOf(pids) {
  let rssKiB = 0
  let pssKiB = 0
  const names = new Map()
  for (const pid of pids) {
    const memory = processMemory(pid)
    if (!memory) continue
    rssKiB += memory.rssKiB
    pssKiB += memory.pssKiB
    const seen = names.get(memory.name) ?? { count: 0, pssKiB: 0 }
    names.set(memory.name, { count: seen.count + 1, pssKiB: seen.pssKiB + memory.pssKiB })
  }
  return { processes: pids.length, rssMiB: rssKiB / 1024, pssMiB: pssKiB / 1024, names }
}

// What each process of a run that never called is doing: its state, the kernel function it
// sleeps in, and the stacks of its threads where gdb is at hand.
function describeRun(pgid, marker) {
  const gdb = spawnSync('sh', ['-c', 'command -v gdb'], { encoding: 'utf8' }).stdout.trim()
  return runMembers(pgid, marker)
    .map((pid) => {
      const stat = readStat(pid)
      let wchan = '?'
      try {
        wchan = readFileSync(`/proc/${pid}/wchan`, 'utf8')
      } catch {
        // ended meanwhile
      }
      let stacks = ''
      if (gdb)
        stacks = spawnSync(gdb, ['-q', '-batch', '-p', String(pid), '-ex', 'thread apply all bt 20'], { encoding: 'utf8', timeout: 60000 })
          .stdout.split('\n')
          .filter((l) => /^(Thread|#)/.test(l))
          .join('\n    ')
      return `  ${pid} ${cmdlineOf(pid).slice(0, 80)} state ${stat?.state} in ${wchan}${stacks ? `\n    ${stacks}` : ''}`
    })
    .join('\n')
}

// Ends everything of one run: its group first, then any member that lives elsewhere.
async function endRun(pgid, marker) {
  await endGroup(pgid)
  for (const signal of ['SIGTERM', 'SIGKILL']) {
    const left = runMembers(pgid, marker)
    if (left.length === 0) return
    for (const pid of left)
      try {
        process.kill(pid, signal)
      } catch {
        // ended meanwhile
      }
    if (await pollUntil(() => runMembers(pgid, marker).length === 0, 3000)) return
  }
  throw new Error(`processes of the run would not end: ${runMembers(pgid, marker).join(', ')}`)
}

// ---------------------------------------------------------------------------------------------
// The peer's file server with its stand-in command channel

// Answers a call with the shape of the program's answer; the peer has no back end behind it.
const standInAnswers = { get_ws_status: { ready: true, port: 9876, connected_clients: 0 } }

const standInBridge = `<script>
(function () {
  ${standInInvoke}
  function listen() { return function () {}; }
  Object.defineProperty(window, '__TARVELO__', { value: Object.freeze({ invoke: invoke, listen: listen }) });
})();
</script>`

if (!distIndex.includes('<head>')) fail('the built index.html has no <head> to put the stand-in channel in')
const peerIndex = distIndex.replace('<head>', `<head>\n${standInBridge}`)

// `onCall(name, arrivedAt)` is told of every command call, with the hrtime of its arrival.
function servePeer(onCall) {
  return servePeerFiles({
    distDir,
    peerIndex,
    answer(body, arrived) {
      let name = ''
      try {
        name = String(JSON.parse(body).name)
      } catch {
        // not JSON: answered as an unknown command
      }
      onCall(name, arrived)
      return name in standInAnswers ? { ok: standInAnswers[name] } : { error: `Unknown command: ${name}` }
    },
  })
}

// ---------------------------------------------------------------------------------------------
// One run of one side

let currentRun = null // {pgid, folders} of the run going on, ended on interruption

// Launches one side with fresh folders, waits for the page's first command call, idles,
// measures, and ends every process of the run. `args(folders)` gives the command's arguments;
// `firstCall(watch, marks)` resolves with the hrtime of the first call; `watch(callback)` has
// every output line from then on passed to `callback`, and `marks` takes the hrtime of earlier
// steps worth showing.
async function measure(command, args, display, firstCall) {
  const folders = makeFolders()
  const lines = []
  const t0 = process.hrtime.bigint()
  const proc = spawn(command, args(folders), {
    env: { ...folders.env, DISPLAY: display },
    stdio: ['ignore', 'pipe', 'pipe'],
    detached: true,
  })
  currentRun = { pgid: proc.pid, folders }
  let timer
  try {
    const exited = new Promise((resolve) => proc.once('exit', (code, signal) => resolve(code ?? signal)))
    // Read both streams throughout, so that a chatty side never blocks on a full pipe.
    const watchers = new Set()
    for (const stream of [proc.stdout, proc.stderr])
      readline.createInterface({ input: stream }).on('line', (line) => {
        lines.push(line)
        if (lines.length > 30) lines.shift()
        for (const watcher of watchers) watcher(line)
      })
    const marks = {}
    const calledAt = await Promise.race([
      firstCall((watcher) => watchers.add(watcher), marks),
      exited.then((how) => Promise.reject(new Error(`ended (${how}) before the page's first command call`))),
      new Promise((_, reject) => {
        timer = setTimeout(() => reject(new Error(`no command call from the page in ${readyTimeoutMs} ms`)), readyTimeoutMs)
      }),
    ]).catch((e) => {
      throw new Error(
        `${path.basename(command)}: ${e.message}; its last output:\n  ${lines.join('\n  ')}\n` +
          `its processes:\n${describeRun(proc.pid, folders.root)}`,
      )
    })
    clearTimeout(timer)
    const startupMs = Number(calledAt - t0) / 1e6
    const stepsMs = Object.fromEntries(Object.entries(marks).map(([step, at]) => [step, Number(at - t0) / 1e6]))
    // The idle period is what is measured here, so a plain wait is the point of it.
    await new Promise((r) => setTimeout(r, idleMs))
    return { startupMs, stepsMs, ...memoryOf(runMembers(proc.pid, folders.root)) }
  } finally {
    clearTimeout(timer)
    await endRun(proc.pid, folders.root)
    currentRun = null
    folders.cleanup()
  }
}

// The program's first call: the page's line once its status call has been answered. On the way
// the session log's first line tells how much of the start-up comes before the setup hook.
function programFirstCall(watch, marks) {
  return new Promise((resolve, reject) =>
    watch((line) => {
      if (line.startsWith('Log session started: ')) marks['session log'] ??= process.hrtime.bigint()
      if (/\[WS Events?\] Server (already running|ready) on port/.test(line)) resolve(process.hrtime.bigint())
      else if (line.includes('[WS Events] Could not query ws status')) reject(new Error(`the page's status call failed: ${line}`))
    }),
  )
}

let awaitPeerCall = null // set while a peer runs: resolves with the arrival of its first call

function peerFirstCall() {
  return new Promise((resolve) => {
    awaitPeerCall = (name, at) => {
      awaitPeerCall = null
      resolve(at)
    }
  })
}

function chromiumArgs(url) {
  return (folders) => [...peerChromiumFlags, `--user-data-dir=${path.join(folders.root, 'chromium-profile')}`, `--app=${url}`]
}

// ---------------------------------------------------------------------------------------------

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b)
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2
}
const min = (xs) => Math.min(...xs)
const max = (xs) => Math.max(...xs)

let display
let server
async function shutDown() {
  if (currentRun) {
    const { pgid, folders } = currentRun
    await endRun(pgid, folders.root).catch((e) => console.error(e.message))
    folders.cleanup()
  }
  server?.close()
  await display?.stop()
}
for (const signal of ['SIGINT', 'SIGTERM']) process.once(signal, () => shutDown().finally(() => process.exit(130)))

const results = { program: [], peer: [] }
try {
  display = await startDisplay()
  server = await servePeer((name, at) => awaitPeerCall?.(name, at))
  const peerUrl = `http://127.0.0.1:${server.address().port}/`
  for (let i = -warmups; i < runs; i++) {
    const label = i < 0 ? `warm-up ${i + warmups + 1}/${warmups}` : `run ${i + 1}/${runs}`
    const program = await measure(programPath, () => [], display.display, programFirstCall)
    const peer = await measure(chromiumPath, chromiumArgs(peerUrl), display.display, peerFirstCall)
    for (const [side, r] of [
      ['program', program],
      ['peer', peer],
    ]) {
      const steps = Object.entries(r.stepsMs)
        .map(([step, ms]) => `, ${step} at ${ms.toFixed(0)} ms`)
        .join('')
      console.log(
        `${label.padEnd(12)} ${side.padEnd(8)} start-up ${r.startupMs.toFixed(0).padStart(5)} ms   ` +
          `RSS ${r.rssMiB.toFixed(1).padStart(6)} MiB   PSS ${r.pssMiB.toFixed(1).padStart(6)} MiB   ` +
          `${r.processes} processes (PSS: ${[...r.names].map(([n, e]) => `${n} x${e.count} ${(e.pssKiB / 1024).toFixed(0)}`).join(', ')})${steps}`,
      )
      if (i >= 0) results[side].push(r)
    }
  }
} catch (e) {
  console.error(`startup_bench: ${e.message}`)
  process.exitCode = 1
} finally {
  await shutDown()
}

if (process.exitCode !== 1) {
  const row = (name, list) => {
    const s = list.map((r) => r.startupMs)
    return (
      `${name.padEnd(40)} ${median(s).toFixed(0).padStart(6)} ${min(s).toFixed(0).padStart(6)} ${max(s).toFixed(0).padStart(6)}` +
      `   ${median(list.map((r) => r.rssMiB))
        .toFixed(1)
        .padStart(7)} ${median(list.map((r) => r.pssMiB))
        .toFixed(1)
        .padStart(7)}` +
      `   ${median(list.map((r) => r.processes))}`
    )
  }
  console.log('')
  // Other work on the machine slows both sides' start-up: the load shows how quiet the run was.
  console.log(
    `machine: ${os.cpus().length} cores, load average ${os
      .loadavg()
      .map((l) => l.toFixed(1))
      .join(' ')} at the end`,
  )
  console.log(`Start-up to the page's first command call (ms) and memory after ${idleMs / 1000} s idle (MiB, median); ${runs} runs each`)
  console.log(
    `${'side'.padEnd(40)} ${'median'.padStart(6)} ${'min'.padStart(6)} ${'max'.padStart(6)}   ${'RSS'.padStart(7)} ${'PSS'.padStart(7)}   processes`,
  )
  console.log(row('program (WebKitGTK shell)', results.program))
  console.log(row('peer (Chromium app mode, same front-end)', results.peer))
  const ratio = (key) => median(results.program.map((r) => r[key])) / median(results.peer.map((r) => r[key]))
  const verdict = (value, target) => `${value.toFixed(2)} (target at most ${target.toFixed(2)}: ${value <= target ? 'met' : 'missed'})`
  console.log('')
  console.log(`program / peer   start-up ${verdict(ratio('startupMs'), targets.startup)}`)
  console.log(`                 memory RSS ${verdict(ratio('rssMiB'), targets.memory)}, PSS ${verdict(ratio('pssMiB'), targets.memory)}`)
}

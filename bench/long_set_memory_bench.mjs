// Memory over a long live set: the real program (started by WebKitWebDriver on a virtual display,
// fresh folders) plays a set of tracks, two decks taking turns, one play every `every` seconds,
// with the overlay page open in Chromium as a streaming scene. The resident (RSS) and
// proportional (PSS) set sizes of every process of the program (the program, its web, network
// and other helper processes; not the driver, Xvfb or Chromium) are sampled every 10 s. Target:
// summed RSS flat, within 10 MiB, from the end of the first minute on.
//
// Each play comes from a remote control surface, a WebSocket client of the overlay server sending
// PLAY_TRACK, as a DJ's controller sends it: the window starts the track as a press of its play
// button does, and the bench runs nothing in the page meanwhile. With --press-in-window, play is
// pressed in the window's list instead, the list scrolled to the row first, by a script the
// driver runs in the page for every play; the web view keeps some of what the driver's scripts
// leave behind (a few MiB per hundred plays), which is the driver's, not the program's.
//
//   node bench/long_set_memory_bench.mjs [minutes] [every] [--press-in-window]   (defaults: 20 minutes, 30 s)
//   node bench/long_set_memory_bench.mjs --own-network [minutes] [every] [--press-in-window]
//
// Build first; TARVELO_BUILD_DIR picks the build (default ./build). The program binds the fixed
// overlay ports, so a run beside the tests must hold their lock for its whole length
// (flock /tmp/tarvelo-ports.lock node ...), or run with --own-network: the run then starts again
// in a network namespace of its own (unshare; root or unprivileged user namespaces), where the
// ports are its own and the tests are not held up.
import { spawnSync } from 'node:child_process'
import { mkdirSync, writeFileSync } from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { fileURLToPath } from 'node:url'

import { DrivenProgram, launchChromium, OverlayScene, playlist, RemoteClient, titlesOf, track, writeConfig } from '../tests/lib/e2e.mjs'
import { makeFolders } from '../tests/lib/host.mjs'
import { pollUntil, startDisplay } from '../tests/program/shell.mjs'
import { processMemory } from './lib/peer.mjs'

const args = process.argv.slice(2)
if (args[0] === '--own-network') {
  // Loopback comes up down in a new namespace: bring it up, then run this script again inside.
  const unshare = process.getuid() === 0 ? ['--net'] : ['--net', '--map-root-user']
  const inner = `ip link set lo up && exec "$0" "$@"`
  const run = spawnSync('unshare', [...unshare, 'sh', '-c', inner, process.execPath, fileURLToPath(import.meta.url), ...args.slice(1)], {
    stdio: 'inherit',
  })
  if (run.error) console.error(`long_set_memory_bench: cannot start a network namespace: ${run.error.message}`)
  process.exit(run.status ?? 2)
}

const pressInWindow = args.includes('--press-in-window')
const [minutesArg, everyArg] = args.filter((a) => a !== '--press-in-window')
const minutes = Number(minutesArg ?? 20)
const every = Number(everyArg ?? 30)
const sampleMs = 10000
const settleMs = 60000 // the first minute: the page, the fonts and the caches fill up
const flatMiB = 10
if (!(minutes > 0) || !(every > 0)) {
  console.error('long_set_memory_bench: minutes and seconds between plays must be positive numbers')
  process.exit(2)
}
const plays = Math.ceil((minutes * 60) / every)

// ---------------------------------------------------------------------------------------------
// The program's processes

function sample(pids) {
  const byName = new Map()
  let rssKiB = 0
  let pssKiB = 0
  for (const pid of pids) {
    const memory = processMemory(pid)
    if (!memory) continue
    rssKiB += memory.rssKiB
    pssKiB += memory.pssKiB
    byName.set(memory.name, (byName.get(memory.name) ?? 0) + memory.rssKiB)
  }
  return { rssMiB: rssKiB / 1024, pssMiB: pssKiB / 1024, processes: pids.length, byName }
}

// ---------------------------------------------------------------------------------------------

const display = await startDisplay()
const folders = makeFolders()
let program
let browser
let remote
const samples = []
try {
  const tracks = Array.from({ length: plays }, (_, i) =>
    track(`t${i + 1}`, `Track ${String(i + 1).padStart(2, '0')}`, i % 2 ? 'deck-2' : 'deck-1', i + 1),
  )
  const setFile = path.join(folders.root, 'long-set.json')
  mkdirSync(folders.root, { recursive: true })
  writeFileSync(setFile, JSON.stringify(playlist('Long set', tracks)))
  writeConfig(folders, { recentPlaylists: [setFile] })

  program = await DrivenProgram.start({ display: display.display, folders })
  await program.openMostRecent()
  await program.until(
    `document.querySelector('.track-item [data-test=title]')?.value === ${JSON.stringify(tracks[0].title)}`,
    'the first row',
    30000,
  )
  const port = await program.overlayPort()
  browser = await launchChromium()
  const scene = await OverlayScene.open(browser, port)
  await scene.waitForReceived('DECKS_CONFIG')
  if (!pressInWindow) remote = await RemoteClient.connect(port)

  const started = Date.now()
  const at = () => (Date.now() - started) / 1000
  const take = () => {
    const pids = program.programPids()
    if (pids.length === 0) throw new Error(`the program is gone at ${at().toFixed(0)} s`)
    const s = { t: at(), ...sample(pids) }
    samples.push(s)
    return s
  }
  console.log(
    `live set: ${plays} plays, one every ${every} s, ${minutes} minutes, ${pressInWindow ? 'pressed in the window' : 'from a remote control'}; samples every ${sampleMs / 1000} s`,
  )
  console.log(
    `start: ${os.cpus().length} cores, load average ${os
      .loadavg()
      .map((l) => l.toFixed(1))
      .join(' ')}`,
  )
  take()

  // A timeline of plays and samples, each at its own moment from the start.
  const events = []
  for (let i = 0; i < plays; i++) events.push({ t: i * every * 1000, play: i })
  for (let t = sampleMs; t <= minutes * 60000; t += sampleMs) events.push({ t, sample: true })
  events.sort((a, b) => a.t - b.t || (a.play === undefined) - (b.play === undefined))
  for (const event of events) {
    const wait = started + event.t - Date.now()
    // The set's pace is the point here: the wait is the time between the DJ's presses.
    if (wait > 0) await new Promise((r) => setTimeout(r, wait))
    if (event.play !== undefined) {
      const { id, title } = tracks[event.play]
      if (remote) remote.send('PLAY_TRACK', { track_id: id })
      else {
        const pressed = await program.playRow(title, event.play + 1)
        if (pressed !== true) throw new Error(`no row for ${title} in the window: ${JSON.stringify(pressed)}`)
      }
      const shown = await pollUntil(() => scene.received.some((m) => m.type === 'PLAYING_UPDATE' && titlesOf(m).includes(title)), 15000)
      if (!shown) throw new Error(`the overlay page never received ${title}`)
    } else {
      const s = take()
      if (Math.round(s.t) % 60 === 0)
        console.log(
          `${(s.t / 60).toFixed(0).padStart(3)} min  RSS ${s.rssMiB.toFixed(1).padStart(7)} MiB  PSS ${s.pssMiB.toFixed(1).padStart(7)} MiB  ` +
            `${s.processes} processes (RSS MiB: ${[...s.byName].map(([n, kib]) => `${n} ${(kib / 1024).toFixed(0)}`).join(', ')})  ` +
            `load ${os.loadavg()[0].toFixed(1)}`,
        )
    }
  }
} finally {
  remote?.close()
  await browser?.close().catch(() => {})
  if (program) await program.stop()
  await display.stop()
  folders.cleanup()
}

const later = samples.filter((s) => s.t >= settleMs / 1000 - 1)
const range = (key) => {
  const xs = later.map((s) => s[key])
  return { min: Math.min(...xs), max: Math.max(...xs), first: xs[0], last: xs.at(-1) }
}
const rss = range('rssMiB')
const pss = range('pssMiB')
console.log('')
console.log(
  `end: load average ${os
    .loadavg()
    .map((l) => l.toFixed(1))
    .join(' ')}`,
)
console.log(`after the first minute (${later.length} samples):`)
console.log(
  `  RSS  at 1 min ${rss.first.toFixed(1)} MiB, at the end ${rss.last.toFixed(1)} MiB, lowest ${rss.min.toFixed(1)}, highest ${rss.max.toFixed(1)}`,
)
console.log(
  `  PSS  at 1 min ${pss.first.toFixed(1)} MiB, at the end ${pss.last.toFixed(1)} MiB, lowest ${pss.min.toFixed(1)}, highest ${pss.max.toFixed(1)}`,
)
// The page's script heap grows and is collected in a saw-tooth: the lowest figure of each
// five minutes tells growth from collection.
const troughs = []
for (let from = settleMs / 1000; from < minutes * 60; from += 300) {
  const window = later.filter((x) => x.t >= from - 1 && x.t < from + 299)
  if (window.length)
    troughs.push(`${(from / 60).toFixed(0)}-${((from + 300) / 60).toFixed(0)} min ${Math.min(...window.map((x) => x.rssMiB)).toFixed(1)}`)
}
console.log(`  lowest RSS per five minutes: ${troughs.join(', ')} MiB`)
const spread = rss.max - rss.min
console.log(`  RSS spread ${spread.toFixed(1)} MiB (target within ${flatMiB} MiB: ${spread <= flatMiB ? 'met' : 'missed'})`)

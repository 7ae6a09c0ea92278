// Where a live set's memory goes: the page's script heap after a full collection, in the real
// window (WebKit's own inspector: Heap.gc and Heap.snapshot) and in the peer (the same built
// front-end in Chromium with the tests' fake shell: HeapProfiler), beside the resident size of
// the window's web process, at marks along one set of plays pressed in the list. The classes
// whose objects grew most between the first and the last mark are listed for both engines, so
// that what a play leaves behind in the page tells itself apart from what the web view's own
// allocators hold (RSS growth with a flat script heap).
//
//   node bench/e2e/script_heap_bench.mjs --own-network [tracks] [marks]     (defaults: 600, 100,300,600)
//
// Build first (scripts/build.sh); TARVELO_BUILD_DIR picks the build, TARVELO_DIST_DIR the
// built front-end served to the peer (default frontend/dist). The window is started without
// WebKitWebDriver (whose own inspector link would take the place of ours) and opens its
// inspector on loopback; --own-network runs the whole bench in a network namespace of its own,
// where that port and the overlay ports are its alone. Plays come as fast as the page shows them,
// one track after the other down the set, the list scrolled to each row first, as the DJ would;
// the web process's RSS is read again a minute after the last play.
import { spawnSync } from 'node:child_process'
import { mkdirSync, writeFileSync } from 'node:fs'
import { createRequire } from 'node:module'
import os from 'node:os'
import path from 'node:path'
import { fileURLToPath } from 'node:url'

import { BrowserHarness } from '../../tests/lib/browser.mjs'
import { recover, recoverable } from '../../tests/lib/browser_suite.mjs'
import { playlist, track, writeConfig } from '../../tests/lib/e2e.mjs'
import { defaultConfig } from '../../tests/lib/fake_shell.mjs'
import { makeFolders, repoRoot } from '../../tests/lib/host.mjs'
import { Shell, pollUntil, startDisplay } from '../../tests/program/shell.mjs'
import { processMemory, withDescendants } from '../lib/peer.mjs'

const WebSocket = createRequire(path.join(repoRoot, 'tests', 'package.json'))('ws')

const args = process.argv.slice(2)
if (args[0] === '--own-network') {
  const run = spawnSync(
    path.join(repoRoot, 'scripts', 'own-network.sh'),
    [process.execPath, fileURLToPath(import.meta.url), ...args.slice(1)],
    {
      stdio: 'inherit',
    },
  )
  if (run.error) console.error(`script_heap_bench: cannot start a network namespace: ${run.error.message}`)
  process.exit(run.status ?? 2)
}
const count = Number(args[0] ?? 600)
const marks = (args[1] ?? '100,300,600').split(',').map(Number)
if (!(count > 0) || marks.some((m) => !(m > 0 && m <= count)) || marks.some((m, i) => i > 0 && m <= marks[i - 1])) {
  console.error('script_heap_bench: tracks a positive number, marks rising and no more than the tracks')
  process.exit(2)
}
const inspectorAddress = '127.0.0.1:9229'
const restMs = 60000
const tracks = Array.from({ length: count }, (_, i) =>
  track(`t${i + 1}`, `Track ${String(i + 1).padStart(3, '0')}`, i % 2 ? 'deck-2' : 'deck-1', i + 1),
)

// Evaluated in the page (either engine): scrolls the list towards the row of `title` (the list
// draws only the rows in view), presses its Play button once it is drawn; answers whether it did.
const pressPlay = (title, order) => `(() => {
  const rows = [...document.querySelectorAll('.track-item')];
  const row = rows.find((r) => r.querySelector('[data-test=title]').value === ${JSON.stringify(title)});
  if (row) { row.querySelector('[data-test=play]').click(); return true; }
  const first = Number(rows[0]?.querySelector('[data-test=title]').value.slice(6));
  rows[first > ${order} ? 0 : rows.length - 1]?.scrollIntoView({ block: first > ${order} ? 'end' : 'start' });
  return false;
})()`
const isPlaying = (title) =>
  `[...document.querySelectorAll('.track-item.playing [data-test=title]')].some((t) => t.value === ${JSON.stringify(title)})`

const isFirstRow = `document.querySelector('.track-item [data-test=title]')?.value === ${JSON.stringify(tracks[0].title)}`

// Plays the tracks in order up to each mark, then calls `measure(plays)`; answers its results.
async function playSet(evaluate, measure) {
  const results = []
  let played = 0
  for (const mark of marks) {
    for (; played < mark; played++) {
      const { title } = tracks[played]
      if (!(await pollUntil(async () => (await evaluate(pressPlay(title, played + 1))) === true, 15000, 20)))
        throw new Error(`no row for ${title}`)
      if (!(await pollUntil(async () => (await evaluate(isPlaying(title))) === true, 15000, 20))) throw new Error(`${title} never played`)
    }
    results.push({ plays: mark, ...(await measure(mark)) })
  }
  return results
}

// ---------------------------------------------------------------------------------------------
// The window: the program, driven and measured through WebKit's inspector

// WebKit's heap snapshot: each node is [id, size, class name index, flags].
function webkitClasses(snapshot) {
  const classes = new Map()
  let bytes = 0
  for (let i = 0; i < snapshot.nodes.length; i += 4) {
    const name = snapshot.nodeClassNames[snapshot.nodes[i + 2]]
    const size = snapshot.nodes[i + 1]
    const entry = classes.get(name) ?? { count: 0, bytes: 0 }
    entry.count += 1
    entry.bytes += size
    classes.set(name, entry)
    bytes += size
  }
  return { bytes, classes }
}

// The inspector's page target: calls go to it wrapped in Target.sendMessageToTarget.
async function connectInspector() {
  const socket = new WebSocket(`ws://${inspectorAddress}/socket/1/1/WebPage`, { maxPayload: 1 << 30 })
  const pending = new Map()
  let target
  let nextId = 1
  socket.on('message', (raw) => {
    const message = JSON.parse(String(raw))
    if (message.method === 'Target.targetCreated') target = message.params.targetInfo.targetId
    if (message.method !== 'Target.dispatchMessageFromTarget') return
    const inner = JSON.parse(message.params.message)
    pending.get(inner.id)?.(inner)
    pending.delete(inner.id)
  })
  await new Promise((resolve, reject) => socket.once('open', resolve).once('error', reject))
  if (!(await pollUntil(() => target !== undefined, 10000))) throw new Error('the inspector named no page')
  const call = (method, params = {}) =>
    new Promise((resolve, reject) => {
      const id = nextId++
      pending.set(id, (answer) => (answer.error ? reject(new Error(`${method}: ${answer.error.message}`)) : resolve(answer.result)))
      const message = JSON.stringify({ id, method, params })
      socket.send(JSON.stringify({ id, method: 'Target.sendMessageToTarget', params: { targetId: target, message } }))
    })
  const evaluate = async (expression) => (await call('Runtime.evaluate', { expression, returnByValue: true })).result.value
  return { call, evaluate, close: () => socket.close() }
}

async function measureWindow() {
  const display = await startDisplay()
  const folders = makeFolders()
  let shell
  let inspector
  try {
    const setFile = path.join(folders.root, 'long-set.json')
    mkdirSync(folders.root, { recursive: true })
    writeFileSync(setFile, JSON.stringify(playlist('Long set', tracks)))
    writeConfig(folders, { recentPlaylists: [setFile] })
    shell = new Shell({ display: display.display, folders, env: { WEBKIT_INSPECTOR_HTTP_SERVER: inspectorAddress } })
    await shell.waitForLine((l) => l.includes('[WS Events] Listeners setup complete'), 'the page', 60000)
    inspector = await connectInspector()
    const { call, evaluate } = inspector
    // Open, then the most recent set; pressed again until the choice shows (the page may still
    // be starting when the first press comes).
    const openRecent = `(() => {
      const recent = document.querySelector('[data-test=open-recent]');
      if (recent) { recent.click(); return true; }
      document.querySelector('[data-test=open]')?.click();
      return false;
    })()`
    if (!(await pollUntil(async () => (await evaluate(openRecent)) === true, 20000, 200))) throw new Error('no recent set to open')
    if (!(await pollUntil(async () => (await evaluate(isFirstRow)) === true, 30000, 50))) throw new Error('the set never opened')
    const webProcessMiB = () => {
      const memory = withDescendants([shell.proc.pid])
        .map(processMemory)
        .find((m) => m?.name === 'WebKitWebProcess')
      return memory ? memory.rssKiB / 1024 : NaN
    }
    const results = await playSet(evaluate, async () => {
      const rssMiB = webProcessMiB()
      await call('Heap.gc')
      const { snapshotData } = await call('Heap.snapshot')
      return { rssMiB, ...webkitClasses(JSON.parse(snapshotData)) }
    })
    // What WebKit's allocators give back once the plays stop: memory still held a minute later
    // is kept, the rest was garbage not yet returned.
    await new Promise((resolve) => setTimeout(resolve, restMs))
    results.at(-1).restedMiB = webProcessMiB()
    return results
  } finally {
    inspector?.close()
    if (shell) await shell.stop()
    await display.stop()
  }
}

// ---------------------------------------------------------------------------------------------
// The peer: the same front-end in Chromium, measured through the DevTools protocol

// V8's heap snapshot: node fields as its meta data names them; strings and numbers pooled.
function chromiumClasses(snapshot) {
  const fields = snapshot.snapshot.meta.node_fields
  const types = snapshot.snapshot.meta.node_types[0]
  const [type, name, size] = ['type', 'name', 'self_size'].map((f) => fields.indexOf(f))
  const classes = new Map()
  let bytes = 0
  for (let i = 0; i < snapshot.nodes.length; i += fields.length) {
    const kind = types[snapshot.nodes[i + type]]
    const label = kind === 'object' || kind === 'native' ? snapshot.strings[snapshot.nodes[i + name]].slice(0, 60) : `(${kind})`
    const entry = classes.get(label) ?? { count: 0, bytes: 0 }
    entry.count += 1
    entry.bytes += snapshot.nodes[i + size]
    classes.set(label, entry)
    bytes += snapshot.nodes[i + size]
  }
  return { bytes, classes }
}

async function measurePeer() {
  const root = process.env.TARVELO_DIST_DIR
  const harness = await BrowserHarness.start(root ? { root } : {})
  try {
    const config = { ...(await defaultConfig()), language: 'en' }
    const set = { ...playlist('Long set', tracks), id: 'p-1' }
    const app = await harness.open({ width: 1200, height: 800, shell: { config, autosave: recoverable(set) } })
    await recover(app.page)
    const cdp = await app.page.context().newCDPSession(app.page)
    const evaluate = (expression) => app.page.evaluate(expression)
    return await playSet(evaluate, async () => {
      await cdp.send('HeapProfiler.collectGarbage')
      const chunks = []
      const take = ({ chunk }) => chunks.push(chunk)
      cdp.on('HeapProfiler.addHeapSnapshotChunk', take)
      await cdp.send('HeapProfiler.takeHeapSnapshot', { reportProgress: false })
      cdp.off('HeapProfiler.addHeapSnapshotChunk', take)
      return chromiumClasses(JSON.parse(chunks.join('')))
    })
  } finally {
    await harness.close()
  }
}

// ---------------------------------------------------------------------------------------------

const mib = (bytes) => (bytes / 1048576).toFixed(2)
const load = () =>
  os
    .loadavg()
    .map((l) => l.toFixed(1))
    .join(' ')

function grownClasses(first, last, limit = 8) {
  return [...last.classes]
    .map(([name, now]) => {
      const before = first.classes.get(name) ?? { count: 0, bytes: 0 }
      return { name, count: now.count - before.count, bytes: now.bytes - before.bytes }
    })
    .filter((c) => c.bytes > 0)
    .sort((a, b) => b.bytes - a.bytes)
    .slice(0, limit)
}

console.log(`${count} tracks, plays pressed one after the other; marks ${marks.join(', ')}; ${os.cpus().length} cores, load ${load()}`)
const window = await measureWindow()
console.log(`window done, load ${load()}`)
const peer = await measurePeer()
console.log(`peer done, load ${load()}`)
console.log('')
console.log('plays | window: web process RSS MiB, script heap MiB | peer: script heap MiB')
for (let i = 0; i < marks.length; i++)
  console.log(
    `${String(marks[i]).padStart(5)} | ${window[i].rssMiB.toFixed(1).padStart(8)} ${mib(window[i].bytes).padStart(8)} | ${mib(peer[i].bytes).padStart(8)}`,
  )
const span = marks.at(-1) - marks[0]
if (span > 0) {
  const perPlay = (side, key) => (((side.at(-1)[key] - side[0][key]) / span) * (key === 'rssMiB' ? 1024 : 1 / 1024)).toFixed(1)
  console.log('')
  console.log(`window's web process a minute after the last play: ${window.at(-1).restedMiB.toFixed(1)} MiB`)
  console.log(
    `per play from ${marks[0]} to ${marks.at(-1)}: window RSS ${perPlay(window, 'rssMiB')} KiB, window script heap ${perPlay(window, 'bytes')} KiB, ` +
      `peer script heap ${perPlay(peer, 'bytes')} KiB`,
  )
  for (const [engine, side] of [
    ['WebKit', window],
    ['Chromium', peer],
  ]) {
    console.log(`${engine}: classes grown most from ${marks[0]} to ${marks.at(-1)} plays (objects, bytes)`)
    for (const c of grownClasses(side[0], side.at(-1)))
      console.log(`  ${String(c.count).padStart(7)} ${String(c.bytes).padStart(9)}  ${c.name}`)
  }
}

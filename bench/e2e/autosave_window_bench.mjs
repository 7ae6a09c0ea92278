// The autosave of a set with pictures in the real window: how long it holds the page's thread,
// and whether keys typed meanwhile arrive, for one or more builds of the program in one run.
//
//   flock /tmp/tarvelo-ports.lock node bench/e2e/autosave_window_bench.mjs [runs] [program ...]
//
// Build first (scripts/build.sh); each program is a built `tarvelo` (another commit's in a
// worktree of its own, to compare), default this build's. The runs alternate between the
// programs. The set is bench/frontend/autosave_set.mjs's (BENCH_TRACKS, BENCH_PICTURE_KB: 1,200
// tracks with 32 KB pictures, about 40 MB), opened as the most recent file. Each run, on a
// virtual display with fresh folders, as the end-to-end tests start the program:
// - open: from the click on the most recent file until its first row is there;
// - first write: a key typed into the first title makes the set unsaved, which writes the
//   autosave at once (the first write after a load meets every picture for the first time);
// - later write: one more key, then the next tick of the interval (3 s here) writes again;
// each key is followed by 40 more typed while the write runs ("keys": how many arrived). A
// write ends when the session log says "Autosave completed". "longest" is the longest gap
// between the ticks of a timer chain in the page, less the 4 ms a chained timer waits at least.
// "took": from the first key until the log says the write is done (the later write waits for
// the interval's tick). A write not done within BENCH_WRITE_S seconds (default 180) ends its run.
// Target: longest under 100 ms, every key arrives.
import { writeFileSync } from 'node:fs'
import { loadavg } from 'node:os'
import path from 'node:path'

import { DrivenProgram, writeConfig } from '../../tests/lib/e2e.mjs'
import { makeFolders } from '../../tests/lib/host.mjs'
import { pollUntil, programPath, startDisplay } from '../../tests/program/shell.mjs'
import { benchSet, holdProbe, KEYS_TYPED } from '../frontend/autosave_set.mjs'

const runs = Number(process.argv[2] ?? 1)
const programs = process.argv.length > 3 ? process.argv.slice(3).map((program) => path.resolve(program)) : [programPath]
const writeMs = Number(process.env.BENCH_WRITE_S ?? 180) * 1000
const TITLE = '.track-list > :first-child [data-test=title]'
const COMPLETED = '[INFO] [AUTOSAVE] Autosave completed'

const completedWrites = (program) => program.logEntries().filter((entry) => entry === COMPLETED).length

async function measureOpen(program) {
  await program.click('[data-test=open]')
  const t0 = Date.now()
  await program.click('[data-test=open-recent]')
  const held = await pollUntil(
    async () => (await program.script(`return document.querySelector(${JSON.stringify(TITLE)}) !== null;`)) === true,
    writeMs,
    50,
  )
  if (!held) throw new Error(`the set did not open within ${writeMs} ms`)
  return Date.now() - t0
}

// Types one key and KEYS_TYPED more while the write it starts (or the interval's next one) runs.
async function measureWrite(program, key) {
  const before = completedWrites(program)
  const length = (await program.script(`return document.querySelector(${JSON.stringify(TITLE)}).value.length;`)) + 1 + KEYS_TYPED
  await program.script(`${holdProbe.start}; return null;`)
  const t0 = Date.now()
  await program.type(TITLE, key + 'k'.repeat(KEYS_TYPED))
  if (!(await pollUntil(() => completedWrites(program) > before, writeMs, 50))) throw new Error(`no autosave within ${writeMs} ms`)
  const took = Date.now() - t0
  // The frame after the write, so a hold at its very end is measured too.
  await program.script('await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 50))); return null;')
  const { longest } = await program.script(`return ${holdProbe.stop};`)
  const typed = await program.script(`return document.querySelector(${JSON.stringify(TITLE)}).value.length;`)
  return { longest, keys: KEYS_TYPED - (length - typed), took }
}

async function runOnce(display, program, text, results) {
  const folders = makeFolders()
  const setPath = path.join(folders.root, 'big.json')
  writeFileSync(setPath, text)
  writeConfig(folders, { autoSaveInterval: 3, recentPlaylists: [setPath] })
  let driven
  try {
    driven = await DrivenProgram.start({ display, folders, program })
    results.open.push(await measureOpen(driven))
    console.log(`  open ${results.open.at(-1)} ms`)
    for (const [name, key] of [
      ['first', 'x'],
      ['later', 'y'],
    ]) {
      const write = await measureWrite(driven, key)
      console.log(`  ${name} write ${JSON.stringify(write)}`)
      results[name].push(write)
    }
  } catch (error) {
    console.log(`  stopped: ${error.message.split('\n')[0]}`)
  } finally {
    if (driven) await driven.stop()
    folders.cleanup()
  }
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]
const ms = (values) => `${median(values).toFixed(0)} ms (runs: ${values.map((v) => v.toFixed(0)).join(', ')})`
const written = (writes) =>
  writes.length === 0
    ? `none done within ${writeMs / 1000} s`
    : `longest ${ms(writes.map((w) => w.longest))}   keys ${Math.min(...writes.map((w) => w.keys))} of ${KEYS_TYPED}   took ${ms(writes.map((w) => w.took))}`

const { text, megabytes, tracks } = benchSet()
const results = programs.map(() => ({ open: [], first: [], later: [] }))
const display = await startDisplay()
try {
  for (let run = 0; run < runs; run++) {
    for (const [i, program] of programs.entries()) {
      console.log(`run ${run + 1}, ${program} (load ${loadavg()[0].toFixed(2)})`)
      await runOnce(display.display, program, text, results[i])
    }
  }
} finally {
  await display.stop()
}
console.log(
  `autosave in the window, ${tracks} tracks, ${megabytes.toFixed(1)} MB, ${runs} run(s), load ${loadavg()
    .map((l) => l.toFixed(2))
    .join(' ')}`,
)
for (const [i, program] of programs.entries()) {
  console.log(program)
  console.log(`  open          ${results[i].open.length ? ms(results[i].open) : 'never opened'}`)
  console.log(`  first write   ${written(results[i].first)}`)
  console.log(`  later write   ${written(results[i].later)}`)
}

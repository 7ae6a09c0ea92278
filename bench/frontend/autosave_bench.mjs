// The autosave of a set with pictures in Chromium, on built front-ends behind the test harness's
// fake shell: how long it holds the page's thread, and whether keys typed meanwhile arrive.
//
//   node bench/frontend/autosave_bench.mjs [runs] [tree ...]    (build first: npm --prefix frontend run build)
//
// Each tree is a checkout whose front-end was built (its frontend/dist) and whose bridge script
// (src/shell/bridge_script.cpp) the pages get, e.g. an older commit's in a worktree of its own,
// to compare in one run; without one, this tree. The runs alternate between the trees.
//
// The set: BENCH_TRACKS tracks (default 1,200), each with a BENCH_PICTURE_KB picture (default 32)
// held as text in the record, about 40 MB in all. Each run opens it from the most recent file,
// then
// - open: from the click on the most recent file to the frame after its first row is drawn;
// - first write: one key typed into the first title makes the session unsaved, which writes the
//   autosave at once (the first write after a load, which meets every picture for the first time);
// - later write: one more key, then the next tick of the interval (3 s here) writes again;
// while each write runs, 40 more keys are typed into the title; "keys" counts those that arrived.
// "longest" is the longest time the page's thread was held between the key and the end of the
// write, read by a timer chain in the page (the longest gap between its ticks, less the 4 ms the
// browser waits between chained timers); "longtask" is Chromium's own longest task over the
// same span. "keys alone": the same keys typed into the set with the autosave off, in a page of
// its own, the peer that says what typing itself holds. A write not answered within BENCH_WRITE_S seconds (default 180) ends its run.
// Target: longest under 100 ms, every key arrives.
import { loadavg } from 'node:os'
import path from 'node:path'

import { BrowserHarness } from '../../tests/lib/browser.mjs'
import { defaultConfig } from '../../tests/lib/fake_shell.mjs'
import { repoRoot } from '../../tests/lib/host.mjs'
import { benchSet, holdProbe, KEYS_TYPED } from './autosave_set.mjs'

const runs = Number(process.argv[2] ?? 3)
const trees = process.argv.length > 3 ? process.argv.slice(3).map((tree) => path.resolve(tree)) : [repoRoot]
const WAIT = { timeout: Number(process.env.BENCH_WRITE_S ?? 180) * 1000 }

async function measureOpen(page) {
  await page.locator('[data-test="open"]').click()
  return page.evaluate(`(async () => {
    const t0 = performance.now();
    document.querySelector('[data-test="open-recent"]').click();
    await new Promise((resolve) => {
      const check = () => document.querySelector('.track-item [data-test="title"]') ? requestAnimationFrame(resolve) : requestAnimationFrame(check);
      check();
    });
    return performance.now() - t0;
  })()`)
}

// Starts the probe, types one key (or waits for the tick), types more keys while the write runs,
// and answers once the `count`-th autosave was answered and the page is idle again.
async function measureWrite(app, count) {
  const { page, shell } = app
  await page.evaluate(holdProbe.start)
  const title = page.locator('.track-item [data-test="title"]').first()
  const before = (await title.inputValue()).length
  await title.press('End')
  await page.keyboard.type('x')
  await page.keyboard.type('k'.repeat(KEYS_TYPED))
  await waitForAutosave(shell, count)
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 50))))
  const held = await page.evaluate(holdProbe.stop)
  const keys = (await title.inputValue()).length - before - 1
  return { ...held, keys }
}

async function waitForAutosave(shell, count) {
  const deadline = Date.now() + WAIT.timeout
  while (shell.callsOf('save_autosave').length < count) {
    if (Date.now() > deadline) throw new Error(`no autosave #${count}`)
    await new Promise((resolve) => setTimeout(resolve, 20))
  }
}

// A page held for minutes holds the driver's key presses as long: the whole write is bounded.
async function boundedWrite(app, count) {
  let timer
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`write #${count} not done within ${WAIT.timeout / 1000} s`)), WAIT.timeout)
  })
  const measuring = measureWrite(app, count)
  // Left behind when the bound is reached: it fails once the page is closed.
  measuring.catch(() => {})
  try {
    return await Promise.race([measuring, late])
  } finally {
    clearTimeout(timer)
  }
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]

// One run on one tree: the figures it reached (a write that never ended leaves the later ones out).
async function runOnce(harness, config, text, results) {
  const app = await harness.open({ width: 1280, height: 900, shell: { config, files: { '/sets/big.json': text } } })
  try {
    await app.page.locator('[data-test="open"]').waitFor(WAIT)
    const open = await measureOpen(app.page)
    // Each figure as it comes: a write that holds the page for minutes still leaves those before.
    console.log(`  open ${open.toFixed(0)} ms`)
    if (config.autoSaveInterval <= 0) {
      results.alone.push(await boundedWrite(app, 0))
      console.log(`  keys alone ${JSON.stringify(results.alone.at(-1))}`)
      return
    }
    results.open.push(open)
    for (const [count, name] of [
      [1, 'first'],
      [2, 'later'],
    ]) {
      const write = await boundedWrite(app, count)
      console.log(`  ${name} write ${JSON.stringify(write)}`)
      results[name].push(write)
    }
    if (app.pageErrors.length > 0) throw new Error(app.pageErrors.join('\n'))
  } catch (error) {
    console.log(`  stopped: ${error.message.split('\n')[0]}`)
  } finally {
    await app.close().catch(() => {})
  }
}

const config = { ...(await defaultConfig()), autoSaveInterval: 3, recentPlaylists: ['/sets/big.json'] }
// The peer: the same keys typed into the same set with the autosave off, what typing alone holds.
const withoutAutosave = { ...config, autoSaveInterval: 0 }
const { text, megabytes, tracks } = benchSet()
const results = trees.map(() => ({ open: [], first: [], later: [], alone: [] }))
for (let run = 0; run < runs; run++) {
  for (const [i, tree] of trees.entries()) {
    console.log(`run ${run + 1}, ${tree} (load ${loadavg()[0].toFixed(2)})`)
    const harness = await BrowserHarness.start({
      root: path.join(tree, 'frontend', 'dist'),
      bridgeFile: path.join(tree, 'src', 'shell', 'bridge_script.cpp'),
    })
    try {
      await runOnce(harness, config, text, results[i])
      await runOnce(harness, withoutAutosave, text, results[i])
    } finally {
      await harness.close()
    }
  }
}

const ms = (values) =>
  values.length === 0 ? 'none finished' : `${median(values).toFixed(0)} ms (runs: ${values.map((v) => v.toFixed(0)).join(', ')})`
const write = (writes) =>
  writes.length === 0
    ? `none finished within ${WAIT.timeout / 1000} s`
    : `longest ${ms(writes.map((w) => w.longest))}   longtask ${ms(writes.map((w) => w.longtask))}   keys ${Math.min(...writes.map((w) => w.keys))} of ${KEYS_TYPED}`
console.log(
  `autosave in Chromium, ${tracks} tracks, ${megabytes.toFixed(1)} MB, ${runs} run(s), load ${loadavg()
    .map((l) => l.toFixed(2))
    .join(' ')}`,
)
for (const [i, tree] of trees.entries()) {
  console.log(tree)
  console.log(`  open          ${ms(results[i].open)}`)
  console.log(`  first write   ${write(results[i].first)}`)
  console.log(`  later write   ${write(results[i].later)}`)
  console.log(`  keys alone    ${write(results[i].alone)}`)
}

// The autosave of a set with pictures in Chromium, on the built front-end behind the test
// harness's fake shell: how long it holds the page's thread, and whether keys typed meanwhile
// arrive.
//
//   node bench/frontend/autosave_bench.mjs [runs]        (build first: npm --prefix frontend run build)
//   BENCH_FRONTEND=/tmp/other/dist node bench/...        (another build, e.g. an older commit's, to compare)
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
// same span. Target: longest under 100 ms, every key arrives.
import { loadavg } from 'node:os'

import { BrowserHarness } from '../../tests/lib/browser.mjs'
import { defaultConfig } from '../../tests/lib/fake_shell.mjs'
import { benchSet, holdProbe, KEYS_TYPED } from './autosave_set.mjs'

const runs = Number(process.argv[2] ?? 3)
const WAIT = { timeout: 120000 }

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

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]

const harness = await BrowserHarness.start({ root: process.env.BENCH_FRONTEND })
try {
  const config = { ...(await defaultConfig()), autoSaveInterval: 3, recentPlaylists: ['/sets/big.json'] }
  const { text, megabytes, tracks } = benchSet()
  const results = { open: [], first: [], firstLongtask: [], firstKeys: [], later: [], laterLongtask: [], laterKeys: [] }
  for (let run = 0; run < runs; run++) {
    const app = await harness.open({ width: 1280, height: 900, shell: { config, files: { '/sets/big.json': text } } })
    try {
      await app.page.locator('[data-test="open"]').waitFor(WAIT)
      results.open.push(await measureOpen(app.page))
      // Each figure as it comes: a write that holds the page for minutes still leaves those before.
      console.log(`  run ${run + 1}: open ${results.open.at(-1).toFixed(0)} ms`)
      const first = await measureWrite(app, 1)
      console.log(`  run ${run + 1}: first write ${JSON.stringify(first)}`)
      results.first.push(first.longest)
      results.firstLongtask.push(first.longtask)
      results.firstKeys.push(first.keys)
      const later = await measureWrite(app, 2)
      console.log(`  run ${run + 1}: later write ${JSON.stringify(later)}`)
      results.later.push(later.longest)
      results.laterLongtask.push(later.longtask)
      results.laterKeys.push(later.keys)
      if (app.pageErrors.length > 0) throw new Error(app.pageErrors.join('\n'))
    } finally {
      await app.close().catch(() => {})
    }
  }
  const ms = (values) => `${median(values).toFixed(0)} ms (runs: ${values.map((v) => v.toFixed(0)).join(', ')})`
  const keys = (values) => `${Math.min(...values)} of ${KEYS_TYPED}`
  console.log(`autosave in Chromium, ${tracks} tracks, ${megabytes.toFixed(1)} MB, ${runs} run(s), load ${loadavg()[0].toFixed(2)}`)
  console.log(`  open                 ${ms(results.open)}`)
  console.log(`  first write longest  ${ms(results.first)}   longtask ${ms(results.firstLongtask)}   keys ${keys(results.firstKeys)}`)
  console.log(`  later write longest  ${ms(results.later)}   longtask ${ms(results.laterLongtask)}   keys ${keys(results.laterKeys)}`)
} finally {
  await harness.close()
}

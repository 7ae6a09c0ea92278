// The playlist editor with a 2,000-track playlist in Chromium, on the built front-end behind the
// test harness's fake shell: the path a user's open, drag and add take, timed inside the page.
//
//   node bench/frontend/editor_bench.mjs [runs]        (build first: npm --prefix frontend run build)
//
// - open: from the click on the most recent playlist to the frame after its first row is drawn
//   and the list stands as tall as 2,000 rows (includes the load_playlist round trip through the
//   fake shell and the closing of the Open dialog; the editor draws only the rows near the window);
// - render: the editor drawn for the session already holding the playlist (back from the preview),
//   from the click on the navigation link to the frame after its first row is drawn;
// - reorder step: while the first row is dragged down, from the pointer move that makes the list
//   report a new order to the end of the draw of the frame that shows it (read from a Chromium
//   trace; "next frame" is the in-page reading up to the start of the following frame);
// - add: from the click on Add track to the frame after the list has grown by the new row;
// - heap: the page's used JavaScript heap after the load, after a garbage collection.
// Targets: render < 300 ms, reorder step < 16 ms, add < 50 ms.
import { loadavg } from 'node:os'

import { BrowserHarness } from '../../tests/lib/browser.mjs'
import { defaultConfig } from '../../tests/lib/fake_shell.mjs'

const TRACKS = Number(process.env.BENCH_TRACKS ?? 2000)
const runs = Number(process.argv[2] ?? 3)
const WAIT = { timeout: 20000 }

function bigPlaylist() {
  const tracks = Array.from({ length: TRACKS }, (_, i) => ({
    id: `track-${i}`,
    title: `Track ${i + 1}`,
    artist: `Artist ${i % 97}`,
    ...(i % 3 === 0 ? { trackUrl: `https://example.com/music/track-${i}` } : {}),
    deckId: i % 2 ? 'deck-2' : 'deck-1',
    order: i + 1,
    isPlaying: false,
    playHistory: [],
  }))
  return {
    id: 'big',
    name: 'Two thousand',
    version: '0.7.0',
    createdAt: '2026-03-01T19:30:00.000Z',
    updatedAt: '2026-03-01T19:30:00.000Z',
    tracks,
  }
}

// Resolves with the time of the first frame after \`condition\` holds in the document.
const FRAME_AFTER = `(condition) => new Promise((resolve) => {
  const check = () => {
    if (condition()) requestAnimationFrame(() => resolve(performance.now()));
    else requestAnimationFrame(check);
  };
  check();
})`

// The editor draws only the rows near the window; the list's height still stands for every track.
async function measureRender(page) {
  await page.locator('[data-test="open"]').click()
  return page.evaluate(`(async () => {
    const t0 = performance.now();
    document.querySelector('[data-test="open-recent"]').click();
    const t1 = await (${FRAME_AFTER})(() => document.querySelector('.track-item [data-test="title"]')?.value === 'Track 1'
      && document.querySelector('.track-list').parentElement.getBoundingClientRect().height > ${TRACKS} * 100);
    return t1 - t0;
  })()`)
}

// The editor drawn anew for the session already holding the playlist: back from another view.
async function measureViewRender(page) {
  await page.locator('a.nav-link[href="/preview"]').click()
  await page.locator('.preview-view').waitFor(WAIT)
  return page.evaluate(`(async () => {
    const t0 = performance.now();
    document.querySelector('a.nav-link[href="/"]').click();
    const t1 = await (${FRAME_AFTER})(() => document.querySelector('.track-item [data-test="title"]')?.value === 'Track 1');
    return t1 - t0;
  })()`)
}

async function heapAfterLoad(page) {
  const cdp = await page.context().newCDPSession(page)
  await cdp.send('HeapProfiler.collectGarbage')
  const { usedSize } = await cdp.send('Runtime.getHeapUsage')
  await cdp.detach()
  return usedSize
}

// Drags the first row down one row at a time. Each step is timed from the pointer move the list
// reordered on to the moment the frame showing the moved rows was drawn on screen. Chromium draws
// off the page's thread (in its software renderer, rastering takes a good share), so the end is
// read from a trace: the first draw after the page's commit holding the change was activated.
// `nextFrame` is the older in-page reading for comparison: up to the start of the next frame.
async function measureReorderSteps(page, steps) {
  await page.evaluate(() => {
    const list = document.querySelector('.track-list')
    window.__bench = { move: 0, step: -1, marked: -1, nextFrame: [] }
    window.addEventListener(
      'pointermove',
      () => {
        window.__bench.move = performance.now()
        performance.mark('bench-move')
      },
      { capture: true },
    )
    // Only the first change of each step counts: moving rows can change the list more than once.
    new MutationObserver(() => {
      const bench = window.__bench
      if (bench.marked === bench.step) return
      bench.marked = bench.step
      performance.mark('bench-reorder')
      const move = bench.move
      requestAnimationFrame(() => bench.nextFrame.push(performance.now() - move))
    }).observe(list, { childList: true })
  })
  const first = await page.locator('.track-item').nth(0).boundingBox()
  const second = await page.locator('.track-item').nth(1).boundingBox()
  const pitch = second.y - first.y
  const x = first.x + first.width / 2
  let y = first.y + 10
  const trace = await startTrace(page)
  await page.mouse.move(x, y)
  await page.mouse.down()
  for (let step = 0; step < steps; step++) {
    await page.evaluate((n) => {
      window.__bench.step = n
    }, step)
    for (let i = 0; i < 8; i++) {
      y += pitch / 8
      await page.mouse.move(x, y)
    }
    await page.waitForFunction((n) => window.__bench.nextFrame.length > n, step, WAIT)
    // The frame is drawn after the page's thread is done with it: let it reach the screen.
    await page.waitForTimeout(300)
  }
  await page.mouse.up()
  const events = await trace.stop()
  const nextFrame = await page.evaluate(() => window.__bench.nextFrame)
  return { drawn: reorderToDraw(events), nextFrame }
}

async function startTrace(page) {
  const cdp = await page.context().newCDPSession(page)
  const events = []
  cdp.on('Tracing.dataCollected', (message) => events.push(...message.value))
  await cdp.send('Tracing.start', {
    transferMode: 'ReportEvents',
    traceConfig: { includedCategories: ['blink.user_timing', 'benchmark', 'viz'] },
  })
  return {
    async stop() {
      const complete = new Promise((resolve) => cdp.once('Tracing.tracingComplete', resolve))
      await cdp.send('Tracing.end')
      await complete
      await cdp.detach()
      return events
    },
  }
}

// For each reorder mark: from the last pointer move before it to the end of the first draw after
// the activation of the first commit that followed it.
function reorderToDraw(events) {
  const at = (name, phase = 'X') => events.filter((e) => e.name === name && (phase === null || e.ph === phase)).sort((a, b) => a.ts - b.ts)
  const moves = at('bench-move', null).map((e) => e.ts)
  const commits = at('ProxyMain::BeginMainFrame::commit')
  const activations = at('LayerTreeHostImpl::ActivateSyncTree')
  const draws = at('Display::DrawAndSwap')
  return at('bench-reorder', null).map((mark) => {
    const move = moves.filter((ts) => ts <= mark.ts).at(-1)
    const commit = commits.find((e) => e.ts >= mark.ts)
    const activation = commit && activations.find((e) => e.ts >= commit.ts + commit.dur)
    const draw = activation && draws.find((e) => e.ts >= activation.ts)
    if (move === undefined || draw === undefined) throw new Error('reorder step without a drawn frame in the trace')
    return (draw.ts + draw.dur - move) / 1000
  })
}

async function measureAdd(page) {
  return page.evaluate(`(async () => {
    const box = document.querySelector('.track-list').parentElement;
    const before = box.getBoundingClientRect().height;
    const t0 = performance.now();
    document.querySelector('[data-test="add-track"]').click();
    return (await (${FRAME_AFTER})(() => box.getBoundingClientRect().height > before)) - t0;
  })()`)
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]

const harness = await BrowserHarness.start()
try {
  const config = { ...(await defaultConfig()), recentPlaylists: ['/sets/big.json'] }
  const results = { open: [], render: [], reorder: [], reorderFrame: [], add: [], heap: [] }
  for (let run = 0; run < runs; run++) {
    const app = await harness.open({
      width: 1280,
      height: 900,
      shell: { config, files: { '/sets/big.json': JSON.stringify(bigPlaylist()) } },
    })
    try {
      await app.page.locator('.playlist-view').waitFor(WAIT)
      results.open.push(await measureRender(app.page))
      results.heap.push(await heapAfterLoad(app.page))
      results.render.push(await measureViewRender(app.page))
      const reorder = await measureReorderSteps(app.page, 5)
      results.reorder.push(...reorder.drawn)
      results.reorderFrame.push(...reorder.nextFrame)
      results.add.push(await measureAdd(app.page))
      if (app.pageErrors.length) throw new Error(app.pageErrors.join('\n'))
    } finally {
      await app.close()
    }
  }
  const line = (name, values, unit, target) =>
    `${name.padEnd(14)} median ${median(values).toFixed(1).padStart(8)} ${unit}  max ${Math.max(...values)
      .toFixed(1)
      .padStart(8)} ${unit}${target ? `  target < ${target} ${unit}` : ''}`
  console.log(
    `playlist editor, ${TRACKS} tracks, ${runs} runs, load average ${loadavg()
      .map((l) => l.toFixed(1))
      .join(' ')}`,
  )
  console.log(line('open', results.open, 'ms'))
  console.log(line('render', results.render, 'ms', 300))
  console.log(line('reorder step', results.reorder, 'ms', 16))
  console.log(line('  next frame', results.reorderFrame, 'ms'))
  console.log(line('add track', results.add, 'ms', 50))
  console.log(
    line(
      'JS heap',
      results.heap.map((b) => b / 1048576),
      'MiB',
    ),
  )
} finally {
  await harness.close()
}

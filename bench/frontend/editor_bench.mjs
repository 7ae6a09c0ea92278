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
//   report a new order to the next frame after the rows were moved in the document;
// - add: from the click on Add track to the frame after the list has grown by the new row;
// - heap: the page's used JavaScript heap after the load, after a garbage collection.
// Targets: render < 300 ms, reorder step < 16 ms, add < 50 ms.
import { BrowserHarness } from '../../tests/lib/browser.mjs';
import { defaultConfig } from '../../tests/lib/fake_shell.mjs';

const TRACKS = Number(process.env.BENCH_TRACKS ?? 2000);
const runs = Number(process.argv[2] ?? 3);
const WAIT = { timeout: 20000 };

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
  }));
  return { id: 'big', name: 'Two thousand', version: '0.7.0', createdAt: '2026-03-01T19:30:00.000Z', updatedAt: '2026-03-01T19:30:00.000Z', tracks };
}

// Resolves with the time of the first frame after \`condition\` holds in the document.
const FRAME_AFTER = `(condition) => new Promise((resolve) => {
  const check = () => {
    if (condition()) requestAnimationFrame(() => resolve(performance.now()));
    else requestAnimationFrame(check);
  };
  check();
})`;

// The editor draws only the rows near the window; the list's height still stands for every track.
async function measureRender(page) {
  await page.locator('[data-test="open"]').click();
  return page.evaluate(`(async () => {
    const t0 = performance.now();
    document.querySelector('[data-test="open-recent"]').click();
    const t1 = await (${FRAME_AFTER})(() => document.querySelector('.track-item [data-test="title"]')?.value === 'Track 1'
      && document.querySelector('.track-list').parentElement.getBoundingClientRect().height > ${TRACKS} * 100);
    return t1 - t0;
  })()`);
}

// The editor drawn anew for the session already holding the playlist: back from another view.
async function measureViewRender(page) {
  await page.locator('a.nav-link[href="/preview"]').click();
  await page.locator('.preview-view').waitFor(WAIT);
  return page.evaluate(`(async () => {
    const t0 = performance.now();
    document.querySelector('a.nav-link[href="/"]').click();
    const t1 = await (${FRAME_AFTER})(() => document.querySelector('.track-item [data-test="title"]')?.value === 'Track 1');
    return t1 - t0;
  })()`);
}

async function heapAfterLoad(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('HeapProfiler.collectGarbage');
  const { usedSize } = await cdp.send('Runtime.getHeapUsage');
  await cdp.detach();
  return usedSize;
}

// Drags the first row down one row at a time; answers the time of each reorder step.
async function measureReorderSteps(page, steps) {
  await page.evaluate(() => {
    const list = document.querySelector('.track-list');
    window.__bench = { moves: [], steps: [] };
    window.addEventListener('pointermove', () => window.__bench.moves.push(performance.now()), { capture: true });
    new MutationObserver(() => {
      const move = window.__bench.moves.at(-1);
      requestAnimationFrame(() => window.__bench.steps.push(performance.now() - move));
    }).observe(list, { childList: true });
  });
  const first = await page.locator('.track-item').nth(0).boundingBox();
  const second = await page.locator('.track-item').nth(1).boundingBox();
  const pitch = second.y - first.y;
  const x = first.x + first.width / 2;
  let y = first.y + 10;
  await page.mouse.move(x, y);
  await page.mouse.down();
  for (let step = 0; step < steps; step++) {
    const done = await page.evaluate(() => window.__bench.steps.length);
    for (let i = 0; i < 8; i++) {
      y += pitch / 8;
      await page.mouse.move(x, y);
    }
    await page.waitForFunction((n) => window.__bench.steps.length > n, done, WAIT);
  }
  await page.mouse.up();
  return page.evaluate(() => window.__bench.steps);
}

async function measureAdd(page) {
  return page.evaluate(`(async () => {
    const box = document.querySelector('.track-list').parentElement;
    const before = box.getBoundingClientRect().height;
    const t0 = performance.now();
    document.querySelector('[data-test="add-track"]').click();
    return (await (${FRAME_AFTER})(() => box.getBoundingClientRect().height > before)) - t0;
  })()`);
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const harness = await BrowserHarness.start();
try {
  const config = { ...(await defaultConfig()), recentPlaylists: ['/sets/big.json'] };
  const results = { open: [], render: [], reorder: [], add: [], heap: [] };
  for (let run = 0; run < runs; run++) {
    const app = await harness.open({ width: 1280, height: 900, shell: { config, files: { '/sets/big.json': JSON.stringify(bigPlaylist()) } } });
    try {
      await app.page.locator('.playlist-view').waitFor(WAIT);
      results.open.push(await measureRender(app.page));
      results.heap.push(await heapAfterLoad(app.page));
      results.render.push(await measureViewRender(app.page));
      results.reorder.push(...(await measureReorderSteps(app.page, 5)));
      results.add.push(await measureAdd(app.page));
      if (app.pageErrors.length) throw new Error(app.pageErrors.join('\n'));
    } finally {
      await app.close();
    }
  }
  const line = (name, values, unit, target) =>
    `${name.padEnd(14)} median ${median(values).toFixed(1).padStart(8)} ${unit}  max ${Math.max(...values).toFixed(1).padStart(8)} ${unit}${target ? `  target < ${target} ${unit}` : ''}`;
  console.log(`playlist editor, ${TRACKS} tracks, ${runs} runs`);
  console.log(line('open', results.open, 'ms'));
  console.log(line('render', results.render, 'ms', 300));
  console.log(line('reorder step', results.reorder, 'ms', 16));
  console.log(line('add track', results.add, 'ms', 50));
  console.log(line('JS heap', results.heap.map((b) => b / 1048576), 'MiB'));
} finally {
  await harness.close();
}

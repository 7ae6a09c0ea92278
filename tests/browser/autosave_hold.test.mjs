// The autosave of a long set with pictures, as the DJ meets it: the window keeps answering while
// the set is written, and every key typed meanwhile arrives.
// Runs alone (run.mjs): the longest time the page's thread is held is bounded, and a busy machine
// would lengthen it.
import assert from 'node:assert/strict'
import { test } from 'node:test'

import { WAIT, fridaySet, sampleTrack, useHarness, withApp } from '../lib/browser_suite.mjs'
import { defaultConfig } from '../lib/fake_shell.mjs'

const harness = useHarness()

// 500 tracks with a different 48 KB picture each: about 25 MB of set, mostly pictures, where a
// write made in one piece held the page for seconds.
const TRACKS = 500
const PICTURE_CHARS = 48 * 1024
const KEYS = 30
// Far above what a write in pieces holds the thread (tens of milliseconds), far below what one
// piece of the whole set held it.
const BOUND_MS = 1000

function picture(seed) {
  const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/'
  let state = seed + 1
  const chars = new Array(PICTURE_CHARS)
  for (let i = 0; i < PICTURE_CHARS; i++) {
    state = (state * 1103515245 + 12345) >>> 0
    chars[i] = alphabet[state >>> 26]
  }
  return `data:image/jpeg;base64,${chars.join('')}`
}

const longSet = () =>
  fridaySet(
    Array.from({ length: TRACKS }, (_, i) =>
      sampleTrack(`t-${i}`, `Track ${i + 1}`, `Artist ${i % 31}`, i % 2 ? 'deck-2' : 'deck-1', i + 1, { imageBase64: picture(i) }),
    ),
  )

// A chain of timers on the page's thread: the longest gap between two ticks is the longest time
// anything else held it.
const startProbe = () => {
  const probe = { longest: 0, running: true, last: performance.now() }
  window.__hold = probe
  const tick = () => {
    const now = performance.now()
    probe.longest = Math.max(probe.longest, now - probe.last)
    probe.last = now
    if (probe.running) setTimeout(tick, 0)
  }
  setTimeout(tick, 0)
}
const stopProbe = () => {
  window.__hold.running = false
  return window.__hold.longest
}

async function waitForWrites(shell, count) {
  await shell.waitForCall('save_autosave', () => shell.callsOf('save_autosave').length >= count, 120000)
}

test('an autosave of a long set holds the page briefly, and every key typed during it arrives', async () => {
  const set = longSet()
  const config = { ...(await defaultConfig()), language: 'en', autoSaveInterval: 3, recentPlaylists: ['/sets/long.json'] }
  const app = await harness.open({ width: 1200, height: 800, shell: { config, files: { '/sets/long.json': JSON.stringify(set) } } })
  await withApp(app, async ({ page, shell }) => {
    await page.locator('[data-test="open"]').click(WAIT)
    await page.locator('[data-test="open-recent"]').click(WAIT)
    const title = page.locator('.track-item [data-test="title"]').first()
    await title.waitFor({ timeout: 120000 })
    await title.press('End')

    // The first write after the set opened meets every picture for the first time; the next one
    // comes with the interval's tick.
    for (const [write, key] of [
      [1, 'a'],
      [2, 'b'],
    ]) {
      await page.evaluate(startProbe)
      // The first key makes the set unsaved, which starts the write; the rest are typed while it runs.
      await page.keyboard.type(key.repeat(KEYS))
      await waitForWrites(shell, write)
      const longest = await page.evaluate(stopProbe)
      assert.ok(longest < BOUND_MS, `write ${write} held the page's thread ${longest.toFixed(0)} ms`)
    }
    const typed = `Track 1${'a'.repeat(KEYS)}${'b'.repeat(KEYS)}`
    assert.equal(await title.inputValue(), typed)

    // The set written is the set held, every picture whole.
    await shell.waitForCall('save_autosave', (args) => args.playlist.tracks[0].title === typed, 60000)
    const { playlist } = shell.autosave
    assert.equal(playlist.tracks.length, TRACKS)
    assert.deepEqual(
      playlist.tracks.map((track) => track.imageBase64),
      set.tracks.map((track) => track.imageBase64),
    )
  })
})

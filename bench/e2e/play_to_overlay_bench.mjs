// From a play to the track on the streaming scene: the real program (started by WebKitWebDriver
// on a virtual display, fresh folders) and its overlay page in Chromium, loaded from the
// program's own server. Two paths, each timed over `presses` plays (after 5 not counted):
//
//   - window: the play button of the track row pressed in the program's window (its click
//     event dispatched in the page), through the session, the broadcast command and the
//     overlay server, to the overlay page;
//   - remote: a PLAY_TRACK message sent by a WebSocket client of the overlay server, through
//     the page's remote bridge and the same way back out.
//
// The end is the moment the overlay page puts the track's box into its list (a MutationObserver
// in the overlay page; the box then fades in over the style's animation duration). Both ends
// read performance.timeOrigin + performance.now(), in the program's page, in this script and in
// Chromium: one wall clock, sub-millisecond readings. Between presses the track is stopped and
// the box is waited out. Target: p99 < 50 ms on both paths.
//
//   node bench/e2e/play_to_overlay_bench.mjs [presses]
//
// Build first; TARVELO_BUILD_DIR picks the build (default ./build). Binds the fixed overlay
// ports: never run beside the tests (flock /tmp/tarvelo-ports.lock node ...).
import { mkdirSync, writeFileSync } from 'node:fs'
import path from 'node:path'
import { performance } from 'node:perf_hooks'

import { DrivenProgram, launchChromium, OverlayScene, RemoteClient, playlist, track, writeConfig } from '../../tests/lib/e2e.mjs'
import { makeFolders } from '../../tests/lib/host.mjs'
import { startDisplay } from '../../tests/program/shell.mjs'

const presses = Number(process.argv[2] ?? 50)
const warmups = 5
const targetMs = 50
const now = () => performance.timeOrigin + performance.now()

const display = await startDisplay()
const folders = makeFolders()
let program
let browser
let remote
try {
  const setFile = path.join(folders.root, 'bench.json')
  mkdirSync(folders.root, { recursive: true })
  writeFileSync(setFile, JSON.stringify(playlist('Bench', [track('bench', 'Bench track', 'deck-1', 1)])))
  writeConfig(folders, { recentPlaylists: [setFile] })
  program = await DrivenProgram.start({ display: display.display, folders })
  await program.openMostRecent()
  await program.waitForRows([['Bench track', false, false]])
  const port = await program.overlayPort()
  browser = await launchChromium()
  const scene = await OverlayScene.open(browser, port)
  await scene.waitForReceived('DECKS_CONFIG')
  remote = await RemoteClient.connect(port)

  // Every change of whether the track's box is in the list, with its time.
  await scene.page.evaluate(() => {
    const container = document.getElementById('tracks-container')
    const shownNow = () => container.querySelector('.track[data-id="bench"]:not([class*="-exit"])') !== null
    window.benchMarks = []
    let shown = shownNow()
    new MutationObserver(() => {
      const t = performance.timeOrigin + performance.now()
      if (shownNow() === shown) return
      shown = !shown
      window.benchMarks.push({ shown, t })
    }).observe(container, { childList: true, subtree: true, attributes: true, attributeFilter: ['class'] })
  })
  const markAfter = (shown, since) =>
    scene.page
      .waitForFunction(([s, t]) => window.benchMarks.find((m) => m.shown === s && m.t >= t)?.t, [shown, since], { timeout: 10000 })
      .then((h) => h.jsonValue())

  const pressInWindow = () =>
    program.script(`const button = document.querySelector('.track-list > :nth-child(1) [data-test=play]');
      const t = performance.timeOrigin + performance.now(); button.click(); return t;`)
  const remotePlay = () => {
    const t = now()
    remote.send('PLAY_TRACK', { track_id: 'bench' })
    return t
  }
  const remoteStop = () => {
    const t = now()
    remote.send('STOP_DECK', { deck_id: 'deck-1' })
    return t
  }

  async function measure(play, stop) {
    const figures = []
    for (let i = 0; i < warmups + presses; i++) {
      const pressed = await play()
      const seen = await markAfter(true, pressed)
      if (i >= warmups) figures.push(seen - pressed)
      await markAfter(false, await stop())
    }
    return figures.sort((a, b) => a - b)
  }

  // How far apart the clocks read: a reading in each page between two readings here.
  async function skew(read) {
    const before = now()
    const there = await read()
    const after = now()
    return { offset: there - (before + after) / 2, within: (after - before) / 2 }
  }
  const chromiumSkew = await skew(() => scene.page.evaluate(() => performance.timeOrigin + performance.now()))
  const webviewSkew = await skew(() => program.script('return performance.timeOrigin + performance.now();'))

  const results = {
    window: await measure(pressInWindow, pressInWindow),
    remote: await measure(remotePlay, remoteStop),
  }
  const pick = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1)]
  console.log(`play to track on the overlay page, ${presses} presses each (after ${warmups} not counted), target p99 < ${targetMs} ms`)
  for (const [name, sorted] of Object.entries(results)) {
    const [p50, p99] = [pick(sorted, 0.5), pick(sorted, 0.99)]
    console.log(
      `  ${name.padEnd(7)} p50 ${p50.toFixed(1)} ms  p99 ${p99.toFixed(1)} ms  min ${sorted[0].toFixed(1)}  max ${sorted.at(-1).toFixed(1)}  ${p99 < targetMs ? 'meets' : 'MISSES'} the target`,
    )
  }
  const show = ({ offset, within }) => `${offset.toFixed(1)} ms (± ${within.toFixed(1)})`
  console.log(`  clock offsets from this script: Chromium ${show(chromiumSkew)}, program's page ${show(webviewSkew)}`)
} finally {
  remote?.close()
  await browser?.close()
  if (program) await program.stop()
  await display.stop()
  folders.cleanup()
}

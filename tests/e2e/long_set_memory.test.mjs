// Runs alone (run.mjs): it presses a few hundred plays as fast as the window takes them, and a
// busy machine would hold back the web view's allocator from giving memory back.
//
// The program's memory over a long set: whatever a play leaves behind in the window (the web view's
// processes most of all) adds up over the hundreds of plays of a night. The resident memory of
// the program's processes is read every few plays; its lows, not its peaks, are compared: the web
// view's allocators give freed memory back to the system late and in steps.
import assert from 'node:assert/strict'
import path from 'node:path'
import { describe, test } from 'node:test'

import { driverSkip, playlist, programWithSet, track } from '../lib/e2e.mjs'
import { makeFolders } from '../lib/host.mjs'

const plays = 300
const sampleEvery = 10
// Far from both sides: today's program stays within about 15 MiB over 500 plays; a play that
// kept a third of a MiB in the window came to about 90 MiB over 300.
const boundMiB = 40

describe('a long set of plays', { skip: driverSkip }, () => {
  const folders = makeFolders()
  const tracks = Array.from({ length: plays }, (_, i) =>
    track(`t${i + 1}`, `Track ${String(i + 1).padStart(2, '0')}`, i % 2 ? 'deck-2' : 'deck-1', i + 1),
  )
  const run = programWithSet(folders, path.join(folders.root, 'long-set.json'), playlist('Long set', tracks))

  test(`keeps the program's memory within ${boundMiB} MiB over ${plays} plays`, { timeout: 240000 }, async (t) => {
    const { program } = run
    await program.openMostRecent()
    await program.until(`document.querySelector('.track-item [data-test=title]')?.value === 'Track 01'`, 'the set', 30000)
    const samples = []
    for (const [i, { title }] of tracks.entries()) {
      assert.equal(await program.playRow(title, i + 1, { untilPlaying: true }), true, `${title} does not play`)
      if ((i + 1) % sampleEvery === 0) samples.push(program.residentKiB().reduce((sum, kib) => sum + kib, 0) / 1024)
    }
    // The first plays fill the page's caches; the lows of the next fifty and of the last fifty are compared.
    const lowest = (from, to) => Math.min(...samples.slice(from / sampleEvery, to / sampleEvery))
    const early = lowest(50, 100)
    const late = lowest(plays - 50, plays)
    const figures = samples.map((s) => s.toFixed(0)).join(' ')
    t.diagnostic(`MiB every ${sampleEvery} plays: ${figures}`)
    assert.ok(
      late - early <= boundMiB,
      `the program grew from ${early.toFixed(1)} to ${late.toFixed(1)} MiB (every ${sampleEvery} plays: ${figures})`,
    )
  })
})

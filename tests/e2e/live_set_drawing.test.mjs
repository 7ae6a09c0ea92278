// What the real window draws during a live set (recording, two tracks playing), as the display
// sees it: a few frames a second, each no larger than the clock and the playing buttons with their
// glow, even with a notice standing below the list (here: another program holds the usual overlay
// port). Every frame costs the web view CPU in software drawing, and so does every pixel of it.
// Runs alone (run.mjs): it counts the frames drawn in two seconds of the page's clock.
import assert from 'node:assert/strict'
import net from 'node:net'
import path from 'node:path'
import { after, before, describe, test } from 'node:test'

import { driverSkip, playlist, programWithSet, track } from '../lib/e2e.mjs'
import { makeFolders } from '../lib/host.mjs'
import { pollUntil } from '../program/shell.mjs'
import { X11Connection, windowsTitled } from '../program/x11.mjs'

// The whole seconds the clock shows.
const clockSeconds = async (program) => {
  const text = await program.script(`return document.querySelector('[data-test=clock]').textContent;`)
  const [h, m, s] = text.split(':').map(Number)
  return Math.floor(h * 3600 + m * 60 + s)
}

describe('a live set with a notice below the list', { skip: driverSkip }, () => {
  // Held before the program starts, so that it listens on the next port and says so in a notice.
  let holder
  before(async () => {
    holder = net.createServer((socket) => socket.destroy())
    await new Promise((resolve, reject) => {
      holder.once('error', reject)
      holder.listen(9876, '127.0.0.1', resolve)
    })
  })
  after(() => holder && new Promise((resolve) => holder.close(resolve)))
  const folders = makeFolders()
  const tracks = ['Opening', 'Second', 'Third', 'Closing'].map((title, i) => track(`t${i}`, title, i % 2 ? 'deck-2' : 'deck-1', i + 1))
  const run = programWithSet(folders, path.join(folders.root, 'set.json'), playlist('Late set', tracks))
  let x11
  after(() => x11?.close())

  test('draws a few small frames a second', async () => {
    const { program } = run
    x11 = await X11Connection.open(run.display.display)
    await program.until(`document.querySelector('.session-notice') !== null`, 'the notice of the overlay on another port', 60000)
    await program.openMostRecent()
    await program.until(`document.querySelectorAll('.track-item').length === 4`, 'the set')
    await program.click('[data-test=start]')
    await program.script(`const plays = document.querySelectorAll('.track-item [data-test=play]'); plays[0].click(); plays[1].click();`)
    await program.until(
      `document.querySelectorAll('.track-item.playing').length === 2 && document.querySelector('.clock.running') && document.querySelector('.dirty-indicator') && document.querySelector('.session-notice')`,
      'a live set with the notice',
    )
    // The room each frame may take: the clock and the playing buttons with their glow around them.
    const room =
      await program.script(`const boxes = [document.querySelector('.clock'), ...document.querySelectorAll('.track-item.playing [data-test=play]')]
    .map((e, i) => { const r = e.getBoundingClientRect(); const glow = i === 0 ? 0 : 32; return [r.left - glow, r.top - glow, r.right + glow, r.bottom + glow]; });
    return [Math.min(...boxes.map((b) => b[0])), Math.min(...boxes.map((b) => b[1])), Math.max(...boxes.map((b) => b[2])), Math.max(...boxes.map((b) => b[3]))];`)

    const [main] = windowsTitled(run.display.display, 'Tarvelo')
    assert.ok(main, 'the main window is not on the display')
    const areas = await x11.watchDrawing(main.id)
    // From the turn of one of the clock's seconds to the turn two seconds later.
    const first = (await clockSeconds(program)) + 1
    const turned = (second) => pollUntil(async () => (await clockSeconds(program)) >= second, 10000, 20)
    assert.ok(await turned(first), 'the clock does not run')
    await x11.sync()
    const from = areas.length
    assert.ok(await turned(first + 2), 'the clock stopped')
    await x11.sync()
    const drawn = areas.slice(from)

    // One frame's areas reach the display together, frames apart.
    const byTime = [...drawn].sort((a, b) => a.time - b.time)
    const frames = []
    for (const [i, area] of byTime.entries()) {
      if (i === 0 || area.time - byTime[i - 1].time > 40) frames.push([])
      frames.at(-1).push(area)
    }
    assert.ok(frames.length >= 2 && frames.length <= 10, `${frames.length} frames drawn in two seconds`)
    const beyond = (a) => a.x < room[0] - 1 || a.y < room[1] - 1 || a.x + a.width > room[2] + 1 || a.y + a.height > room[3] + 1
    // The web view now and then draws its whole scroller again for a frame or two of its own
    // accord, with nothing in the page changed; what the live set's frames draw stays in the room.
    // When the clock's text laid the page out, every frame drew the list and the notice below it.
    const wide = frames.filter((frame) => frame.some(beyond))
    assert.ok(
      wide.length <= 2 && wide.length * 2 < frames.length,
      `${wide.length} of ${frames.length} frames drawn beyond the clock and the playing buttons (${room.map(Math.round)}): ${JSON.stringify(wide.flat())}`,
    )
  })
})

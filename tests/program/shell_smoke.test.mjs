// The program starts on a virtual display with fresh folders, opens its embedded page, and
// the page's command call goes through the bridge to the back end and back.
import assert from 'node:assert/strict'
import { after, before, test } from 'node:test'
import WebSocket from 'ws'

import { Shell, canReadWindows, canScreenshot, screenSize, screenshot, startDisplay, windowGeometry } from './shell.mjs'

let display
let shell

before(async () => {
  display = await startDisplay()
  shell = new Shell({ display: display.display })
})

after(async () => {
  if (shell) assert.ok(await shell.stop(), 'the program left processes behind')
  if (display) assert.ok(await display.stop(), 'Xvfb did not end')
})

// The page's remote-control bridge says which port the overlay server took: from the status it
// asked for when the server was already up, or from the server's own announcement.
async function announcedPort() {
  const line = await shell.waitForLine(
    (l) => /\[WS Events?\] Server (already running|ready) on port:? \d+/.test(l),
    "the page's overlay server line",
    60000,
  )
  return Number(/(\d+)\s*$/.exec(line)[1])
}

test('a command call from the page round-trips through the bridge', async () => {
  // The page's first log call goes through the bridge to the back end's session log.
  const logged = await shell.waitForLine(
    (l) => / \[INFO\] \[AUTOSAVE\] Autosave system initialized$/.test(l),
    "the page's first log line",
    60000,
  )
  assert.ok(logged)
  // Its status call was answered too: the page knows the port the server bound.
  const port = await announcedPort()
  assert.ok(Number.isInteger(port) && port >= 9876 && port <= 9878, String(port))
})

test('an overlay client connecting reaches the page as an event', async () => {
  const port = await announcedPort()
  const client = new WebSocket(`ws://127.0.0.1:${port}`)
  try {
    await new Promise((resolve, reject) => {
      client.on('open', resolve)
      client.on('error', reject)
    })
    await shell.waitForLine((l) => /\[WS Event\] Client connected, total:? 1$/.test(l), "the page's client-connected line", 10000)
  } finally {
    client.close()
  }
  await shell.waitForLine((l) => /\[WS Event\] Client disconnected, remaining:? 0$/.test(l), "the page's client-disconnected line", 10000)
})

test('the window is titled Tarvelo, 1200 by 800, centred on the screen', { skip: !canReadWindows() && 'no xwininfo' }, () => {
  const geometry = windowGeometry(display.display, 'Tarvelo')
  assert.ok(geometry, 'no window titled Tarvelo')
  assert.deepEqual(geometry, {
    x: (screenSize.width - 1200) / 2,
    y: (screenSize.height - 800) / 2,
    width: 1200,
    height: 800,
  })
})

test('the window shows the page', { skip: !canScreenshot() && 'no screenshot tool (imagemagick)' }, async () => {
  const file = await screenshot(display.display, 'shell_window.png')
  assert.ok(file, 'the screen stayed blank')
})

test('ending the program ends every process it started', async () => {
  const pgid = shell.pgid
  assert.ok(await shell.stop(), `processes of group ${pgid} are still running`)
  const { code, signal } = await shell.exited
  assert.ok(code !== null || signal !== null)
  shell = null
})

// The program's start-up and end, seen from outside: what it writes to the console and to the
// session log and in which order, the large window icon, a log folder that cannot be made,
// and closing the window as a window manager does.
// Runs alone (run.mjs): closing the window must end the program within 2 s of wall time.
import assert from 'node:assert/strict'
import { spawnSync } from 'node:child_process'
import { readFileSync, readdirSync, mkdirSync, writeFileSync } from 'node:fs'
import path from 'node:path'
import { test } from 'node:test'

import { makeFolders } from '../lib/host.mjs'
import { groupAlive, pollUntil, shellsOnOneDisplay } from './shell.mjs'
import { X11Connection, windowsTitled } from './x11.mjs'

const run = shellsOnOneDisplay()

// The program's exit, or 'still running' after `ms`.
async function exitWithin(shell, ms) {
  let timer
  const late = new Promise((resolve) => (timer = setTimeout(() => resolve('still running'), ms)))
  const result = await Promise.race([shell.exited, late])
  clearTimeout(timer)
  return result
}

const start = run.start

const mainWindow = () => windowsTitled(run.display.display, 'Tarvelo').find((w) => w.width === 1200 && w.height === 800)

test('start-up opens the session log, writes its first line, then serves the page', async () => {
  const shell = start()
  // The page's first log call is served after the setup hook.
  const isPageLine = (l) => / \[INFO\] \[AUTOSAVE\] Autosave system initialized$/.test(l)
  await shell.waitForLine(isPageLine, "the page's first log line", 60000)
  const logLine = shell.lines.findIndex((l) => l.startsWith('Log session started: '))
  const firstEntry = shell.lines.findIndex((l) => / \[INFO\] \[APP\] Application started - Version 0\.7\.0$/.test(l))
  const pageIndex = shell.lines.findIndex(isPageLine)
  assert.equal(logLine, 0, shell.lines.join('\n'))
  assert.equal(firstEntry, 1, shell.lines.join('\n'))
  assert.ok(pageIndex > firstEntry, shell.lines.join('\n'))

  const logs = readdirSync(shell.folders.logDir)
  assert.equal(logs.length, 1)
  const logPath = path.join(shell.folders.logDir, logs[0])
  assert.equal(shell.lines[0], `Log session started: ${logPath}`)
  const entries = readFileSync(logPath, 'utf8')
    .split('\n')
    .filter((l) => l.startsWith('['))
  assert.match(entries[0], /^\[\d\d:\d\d:\d\d\.\d{3}\] \[\+\d\d:\d\d:\d\d\.\d{3}\] \[INFO\] \[APP\] Application started - Version 0\.7\.0$/)
})

test('the window carries the large icon, in the sizes the window system takes', async () => {
  let window
  assert.ok(await pollUntil(() => (window = mainWindow()), 30000), 'no main window')
  let icons = ''
  // The icon is set by the setup hook, before the page loads; the property may trail the map.
  const seen = await pollUntil(() => {
    const out = spawnSync('xprop', ['-id', String(window.id), '_NET_WM_ICON'], {
      env: { ...process.env, DISPLAY: run.display.display },
      encoding: 'utf8',
      timeout: 10000,
    })
    icons = (out.stdout || '')
      .split('\n')
      .filter((l) => /Icon \(/.test(l))
      .map((l) => l.trim())
      .join(' ')
    return icons.includes('Icon (128 x 128)')
  }, 10000)
  // Only the halvings of the 512 x 512 picture give 128 x 128; the start-up icon is 32 x 32.
  assert.ok(seen, `icons: ${icons}`)
})

test('closing the window ends the program within 2 seconds, helpers and all', async () => {
  const shell = run.started[0]
  const window = mainWindow()
  assert.ok(window, 'no main window')
  const x11 = await X11Connection.open(run.display.display)
  const asked = Date.now()
  await x11.closeWindow(window.id)
  x11.close()
  const exit = await exitWithin(shell, 2000)
  assert.deepEqual(exit, { code: 0, signal: null }, `after ${Date.now() - asked} ms`)
  assert.ok(await pollUntil(() => !groupAlive(shell.pgid), 5000), 'web view helpers outlived the program')
})

test('a log folder that cannot be made ends the program with the log error', async () => {
  const folders = makeFolders()
  // A file where the state folder should be: the log folder below it cannot be created.
  mkdirSync(folders.root, { recursive: true })
  writeFileSync(path.join(folders.root, 'state'), 'not a folder')
  const shell = start({ folders })
  const exit = await exitWithin(shell, 30000)
  assert.notEqual(exit, 'still running')
  assert.notEqual(exit.code, 0)
  const fatal = shell.lines.filter((l) => l.startsWith('Failed to initialize log session: '))
  assert.deepEqual(fatal, [shell.lines.find((l) => l.startsWith('Failed to initialize log session: Failed to create log directory: '))])
  assert.ok(!shell.lines.some((l) => l.includes('[AUTOSAVE]') || l.includes('[WS Event')), 'the page was served')
})

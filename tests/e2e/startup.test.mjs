// A first start with fresh folders, seen from outside: the console and the session log in
// order, the overlay server answering on the first overlay port, and the front-end loaded far
// enough to have started its autosave. Binds the fixed overlay ports: never beside another test
// that does.
import assert from 'node:assert/strict'
import { existsSync, readFileSync } from 'node:fs'
import path from 'node:path'
import { after, before, test } from 'node:test'

import { Shell, startDisplay } from '../program/shell.mjs'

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

const entryOf = (line) => line.replace(/^\[\d\d:\d\d:\d\d\.\d{3}\] \[\+\d\d:\d\d:\d\d\.\d{3}\] /, '')

test("console and session log tell the start-up in order, up to the front-end's autosave", async () => {
  await shell.waitForLine((l) => l.endsWith('[INFO] [AUTOSAVE] Autosave system initialized'), "the front-end's autosave start", 60000)
  const [first, second] = shell.lines
  assert.match(first, /^Log session started: (.*\/trvl_log_\d{14}\.log)$/)
  const logPath = first.slice('Log session started: '.length)
  assert.equal(path.dirname(logPath), shell.folders.logDir)
  assert.match(second, /^\[\d\d:\d\d:\d\d\.\d{3}\] \[\+00:00:00\.\d{3}\] \[INFO\] \[APP\] Application started - Version 0\.7\.0$/)
  assert.ok(
    shell.lines.includes('WebSocket + HTTP overlay server listening on ws://127.0.0.1:9876 and http://127.0.0.1:9876/trvl'),
    shell.lines.join('\n'),
  )

  const text = readFileSync(logPath, 'utf8')
  const header = text.split('\n').slice(0, 7)
  assert.deepEqual(
    header.filter((_, i) => i !== 3),
    ['='.repeat(80), 'Tarvelo - Session Log', '='.repeat(80), `Log file: ${logPath}`, '='.repeat(80), ''],
  )
  const entries = text
    .split('\n')
    .slice(7)
    .filter((l) => l !== '')
  // A first start: defaults, no autosave to offer, the periodic autosave set at 30 s.
  assert.deepEqual(entries.map(entryOf), [
    '[INFO] [APP] Application started - Version 0.7.0',
    '[ACTION] [CONFIG] Load config - 2 decks',
    '[INFO] [AUTOSAVE] Autosave timer started (every 30s)',
    '[INFO] [AUTOSAVE] Autosave system initialized',
  ])
  // Every entry reached the console too, word for word and in the same order.
  const echoed = shell.lines.filter((l) => /^\[\d\d:\d\d:\d\d\.\d{3}\] \[\+/.test(l))
  assert.deepEqual(echoed, entries)
})

test('the overlay server serves the page and its settings for the port it bound', async () => {
  const page = await fetch('http://127.0.0.1:9876/trvl', { signal: AbortSignal.timeout(5000) })
  assert.equal(page.status, 200)
  assert.match(page.headers.get('content-type'), /^text\/html/)
  assert.match(await page.text(), /id="tracks-container"/)
  const settings = await (await fetch('http://127.0.0.1:9876/trvl/config.js', { signal: AbortSignal.timeout(5000) })).text()
  assert.match(settings, /websocketUrl: 'ws:\/\/localhost:9876',/)
  const missing = await fetch('http://127.0.0.1:9876/nothing', { signal: AbortSignal.timeout(5000) })
  assert.equal(missing.status, 404)
})

test('the first start leaves the data folder made and nothing autosaved', () => {
  // The front-end's load_config makes the folder even though no configuration exists yet.
  assert.ok(existsSync(shell.folders.dataDir), 'no data folder')
  assert.ok(!existsSync(path.join(shell.folders.dataDir, 'autosave.json')), 'an autosave of an untouched session')
  assert.ok(!existsSync(path.join(shell.folders.dataDir, 'config.json')), 'a configuration written unasked')
})

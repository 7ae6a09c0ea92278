// In the real window, text from an overlay client reaches the program's output twice: in the
// server's own console line and in the page's console line about the remote command. Neither
// may end its line, start another or reach the terminal as a control sequence: every control
// character is escaped.
import assert from 'node:assert/strict'
import { test } from 'node:test'
import WebSocket from 'ws'

import { shellsOnOneDisplay } from './shell.mjs'

const run = shellsOnOneDisplay()

const forged = '{"id":9999,"ok":"forged answer"}'
// Each text, and how a line shows it.
const texts = [
  {
    text: `\n${forged}\n[12:00:00.000] [+00:00:01.000] [INFO] [APP] forged`,
    shown: `\\n${forged}\\n[12:00:00.000] [+00:00:01.000] [INFO] [APP] forged`,
  },
  { text: 'a\r\nb\rc', shown: 'a\\r\\nb\\rc' },
  { text: '\x1b]0;owned\x07\x1b[2J', shown: '\\u001b]0;owned\\u0007\\u001b[2J' },
  { text: 'a\0b\x7fc\u0085d', shown: 'a\\u0000b\\u007fc\\u0085d' },
]

// eslint-disable-next-line no-control-regex
const control = /[\u0000-\u0009\u000b-\u001f\u007f-\u009f]/u

test("an overlay client's text is escaped in the server's and the page's console lines", async () => {
  const shell = run.start()
  let output = ''
  for (const stream of [shell.proc.stdout, shell.proc.stderr]) stream.on('data', (d) => (output += d.toString('utf8')))
  const ready = await shell.waitForLine(
    (l) => /\[WS Events?\] Server (already running|ready) on port:? \d+/.test(l),
    "the page's overlay server line",
    60000,
  )
  const client = new WebSocket(`ws://127.0.0.1:${/(\d+)\s*$/.exec(ready)[1]}`)
  try {
    await new Promise((resolve, reject) => {
      client.on('open', resolve)
      client.on('error', reject)
    })
    for (const { text, shown } of texts) {
      client.send(JSON.stringify({ type: 'TOGGLE_DECK', payload: { deck_id: `x${text}y` } }))
      await shell.waitForLine((l) => l === `[WS] Toggle deck: x${shown}y`, "the server's line", 10000)
      await shell.waitForLine((l) => l.endsWith(`[WS Event] Toggle deck: x${shown}y`), "the page's line", 10000)
    }
  } finally {
    client.close()
  }
  for (const line of output.split('\n')) assert.doesNotMatch(line, control, JSON.stringify(line))
  assert.ok(!shell.lines.some((l) => l.startsWith(forged) || l.startsWith('[12:00:00.000]')), 'a forged line')
})

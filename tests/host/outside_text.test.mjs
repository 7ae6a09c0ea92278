// Text from outside (an overlay client's message, a log entry the page passes on) written into a
// line of the host's output or the session log has every control character escaped: no such text
// ends its line, starts another (a forged answer or event for the host's client), or reaches the
// terminal as a control sequence. The host's answer and event lines stay JSON that reads back the
// text as it was sent.
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import { test } from 'node:test'
import WebSocket from 'ws'
import { Host } from '../lib/host.mjs'

const forgedAnswer = '{"id":9999,"ok":"forged answer"}'
const forgedEvent = '{"event":"ws:save-playlist","payload":{}}'

// Each text, and how a line shows it.
const texts = [
  { what: 'LF', text: `\n${forgedAnswer}\n${forgedEvent}`, shown: `\\n${forgedAnswer}\\n${forgedEvent}` },
  { what: 'CR', text: `a\r${forgedAnswer}`, shown: `a\\r${forgedAnswer}` },
  { what: 'CRLF', text: `a\r\n${forgedEvent}\r\n`, shown: `a\\r\\n${forgedEvent}\\r\\n` },
  { what: 'a title escape', text: '\x1b]0;owned\x07', shown: '\\u001b]0;owned\\u0007' },
  { what: 'a screen clear', text: '\x1b[2J\x1b[H', shown: '\\u001b[2J\\u001b[H' },
  { what: 'NUL', text: 'a\0b', shown: 'a\\u0000b' },
  { what: 'DEL and tab', text: 'a\x7fb\tc', shown: 'a\\u007fb\\tc' },
  { what: 'NEL (U+0085)', text: `a\u0085${forgedAnswer}`, shown: `a\\u0085${forgedAnswer}` },
]

// The remote commands that carry a value, the key that holds it, the event and the console line.
const commands = [
  { type: 'TOGGLE_DECK', key: 'deck_id', event: 'ws:toggle-deck', line: '[WS] Toggle deck: ' },
  { type: 'GET_DECK_CANDIDATES', key: 'deck_id', event: 'ws:get-deck-candidates', line: '[WS] Get deck candidates: ' },
  { type: 'PLAY_TRACK', key: 'track_id', event: 'ws:play-track', line: '[WS] Play track: ' },
  { type: 'STOP_DECK', key: 'deck_id', event: 'ws:stop-deck', line: '[WS] Stop deck: ' },
]

// Control characters: C0, DEL and C1 (as characters, which is how they stand in UTF-8 text).
// eslint-disable-next-line no-control-regex
const control = /[\u0000-\u001f\u007f-\u009f]/u

const opened = (url) =>
  new Promise((resolve, reject) => {
    const socket = new WebSocket(url)
    socket.on('open', () => resolve(socket))
    socket.on('error', reject)
  })

// Every line of `output` (split at line feeds only) holds no control character, and a line that
// starts with "{" is JSON: an answer or an event, never text from outside.
function assertSoundLines(output, where) {
  const lines = output.split('\n')
  assert.equal(lines.pop(), '', `${where} ends with a whole line`)
  for (const line of lines) {
    assert.doesNotMatch(line, control, `${where}: ${JSON.stringify(line)}`)
    if (line.startsWith('{')) assert.doesNotThrow(() => JSON.parse(line), `${where}: ${line}`)
  }
  return lines
}

test('an overlay client and log entries cannot write lines of their own into the output or the session log', async () => {
  const host = new Host()
  let output = ''
  host.proc.stdout.setEncoding('utf8')
  host.proc.stdout.on('data', (d) => (output += d))
  const socket = []
  try {
    await host.waitForEvent('ws:server-status')
    const { port } = await host.ok('get_ws_status')
    socket.push(await opened(`ws://127.0.0.1:${port}`))
    await host.waitForEvent('ws:client-connected', (p) => p.client_count === 1)

    for (const { what, text, shown } of texts) {
      for (const { type, key, event, line } of commands) {
        const value = `x${text}y`
        socket[0].send(JSON.stringify({ type, payload: { [key]: value } }))
        // The event line reads back the very text sent.
        await host.waitForEvent(event, (p) => p[key] === value)
        await host
          .waitForConsole((l) => l === `${line}x${shown}y`, 5000)
          .catch(() => {
            assert.fail(`${type} with ${what}: no line ${line}x${shown}y in\n${host.console.join('\n')}`)
          })
      }
      assert.equal(await host.ok('log_info', { category: `c${text}`, message: `m${text}`, details: `d${text}` }), null)
    }

    assert.ok(!host.answers.has(9999), 'a forged answer was read')
    assert.deepEqual(
      host.events.filter((e) => e.event === 'ws:save-playlist'),
      [],
      'a forged event was read',
    )
    const logPath = await host.ok('get_log_path')
    const entries = assertSoundLines(readFileSync(logPath, 'utf8'), 'the session log')
      .slice(7)
      .map((l) => l.replace(/^\[\d\d:\d\d:\d\d\.\d{3}\] \[\+\d\d:\d\d:\d\d\.\d{3}\] /, ''))
    assert.deepEqual(entries, [
      '[INFO] [APP] Application started - Version 0.7.0',
      ...texts.map(({ shown }) => `[INFO] [c${shown}] m${shown} - d${shown}`),
    ])
    for (const entry of entries)
      assert.ok(
        host.console.some((l) => l.endsWith(entry)),
        `echo of ${entry}`,
      )
  } finally {
    for (const s of socket) s.close()
    assert.equal((await host.close()).code, 0)
  }
  assertSoundLines(output, "the host's output")
})

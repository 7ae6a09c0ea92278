// Memory of the headless host while one overlay client completes its handshake and then never
// reads: 40 style messages of 20 MB each (a large custom font travels inside every one) are
// broadcast to it and (unless `readers` is 0) to a client that reads everything, the peer of the
// run. The resident set (VmRSS) of the host is read before, after the broadcasts, 3 s later, and
// 3 s after the stuck client has gone. Target: the host holds no more for the stuck client than
// its byte budget and the message being written to it, and gives back what the storm took once
// it has ended, whether a client still reads or every client was cut off.
//
//   scripts/own-network.sh node bench/overlay_memory_bench.mjs [broadcasts] [MB] [readers]
//   (defaults: 40, 20, 1)
//
// Build first; TARVELO_BUILD_DIR picks the build (default ./build). The host binds the overlay
// ports: run it in a network namespace of its own (scripts/own-network.sh).
import { readFileSync } from 'node:fs'
import { createRequire } from 'node:module'
import net from 'node:net'
import { loadavg } from 'node:os'

import { Host } from '../tests/lib/host.mjs'

const require = createRequire(new URL('../tests/package.json', import.meta.url))
const WebSocket = require('ws')

const broadcasts = Number(process.argv[2] ?? 40)
const megabytes = Number(process.argv[3] ?? 20)
const readers = Number(process.argv[4] ?? 1)
const rssMiB = (pid) => Number(readFileSync(`/proc/${pid}/status`, 'utf8').match(/VmRSS:\s+(\d+)/)[1]) / 1024

// A client that completes the handshake, then stops reading: the kernel's buffers fill and the
// server's write to it stalls.
function stuckClient(port) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1', () => {
      socket.write(
        'GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n' +
          'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n',
      )
    })
    let head = ''
    const onData = (chunk) => {
      head += chunk.toString('latin1')
      if (!head.includes('\r\n\r\n')) return
      socket.off('data', onData)
      socket.pause()
      resolve(socket)
    }
    socket.on('data', onData)
    socket.on('error', reject)
  })
}

function readingClient(port) {
  return new Promise((resolve, reject) => {
    const socket = new WebSocket(`ws://127.0.0.1:${port}`, { maxPayload: 0 })
    socket.received = 0
    socket.on('message', () => socket.received++)
    socket.on('open', () => resolve(socket))
    socket.on('error', reject)
  })
}

const host = new Host()
await host.waitForEvent('ws:server-status')
const { port } = await host.ok('get_ws_status')
const reader = readers > 0 ? await readingClient(port) : null
const stuck = await stuckClient(port)
await host.waitForEvent('ws:client-connected', (p) => p.client_count === 1 + (reader ? 1 : 0))
const pid = host.proc.pid
const font = 'data:font/ttf;base64,' + 'A'.repeat(megabytes * 1000 * 1000)
const before = rssMiB(pid)
let peak = before
const started = process.hrtime.bigint()
let atCut = null
for (let i = 0; i < broadcasts; i++) {
  await host.call('broadcast_overlay_config', { payload: { n: i, customFonts: { 'big.ttf': font } } }, 120000)
  const now = rssMiB(pid)
  peak = Math.max(peak, now)
  if (atCut === null && host.events.some((e) => e.event === 'ws:client-disconnected')) atCut = { broadcast: i + 1, rss: now }
}
const seconds = Number(process.hrtime.bigint() - started) / 1e9
const afterBroadcasts = rssMiB(pid)
// The host gives memory back once the channel has been quiet for a moment.
const quiet = () => new Promise((resolve) => setTimeout(resolve, 3000))
await quiet()
const afterQuiet = rssMiB(pid)
const cutOff = host.events.some((e) => e.event === 'ws:client-disconnected')
stuck.destroy()
await host.waitForEvent('ws:client-disconnected', (p) => p.client_count === (reader ? 1 : 0), 30000)
// The reader has everything once the last message reached it.
const deadline = Date.now() + 60000
while (reader && reader.received < broadcasts && Date.now() < deadline) await new Promise((resolve) => setTimeout(resolve, 50))
await host.ok('get_ws_status')
await quiet()
const afterLeaving = rssMiB(pid)
reader?.close()
const { code } = await host.close(30000)

console.log(
  `load average: ${loadavg()
    .map((l) => l.toFixed(2))
    .join(' ')}`,
)
console.log(
  `${broadcasts} broadcasts of ${megabytes} MB in ${seconds.toFixed(1)} s, ${reader ? 'one client reading' : 'no client reading'}, one not`,
)
console.log(`host RSS before              ${before.toFixed(0).padStart(6)} MiB`)
console.log(`host RSS peak                ${peak.toFixed(0).padStart(6)} MiB`)
console.log(`host RSS after broadcasts    ${afterBroadcasts.toFixed(0).padStart(6)} MiB`)
console.log(`host RSS 3 s later           ${afterQuiet.toFixed(0).padStart(6)} MiB`)
console.log(`host RSS 3 s after it left   ${afterLeaving.toFixed(0).padStart(6)} MiB`)
console.log(
  `stuck client cut off while the broadcasts ran: ${cutOff ? `yes, at broadcast ${atCut.broadcast}, host RSS then ${atCut.rss.toFixed(0)} MiB` : 'no'}`,
)
if (reader) console.log(`reading client got ${reader.received} of ${broadcasts}`)
console.log(`host exit ${code}`)

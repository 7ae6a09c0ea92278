// The comparison peer of overlay_bench: a minimal broadcast server on Node's `ws`.
// It listens on 127.0.0.1 (port given as the first argument, 0 for any), prints
// "PORT <n>" once listening, and ends when its standard input closes.
// A connection to /control sends sizes as text; for each one the peer builds a message of
// that many bytes stamped with the monotonic clock in nanoseconds, {"t":<ns>,"p":"..."},
// and sends it to every other client.
import { createRequire } from 'node:module'

const require = createRequire(new URL('../tests/package.json', import.meta.url))
const { WebSocketServer } = require('ws')

const wss = new WebSocketServer({ host: '127.0.0.1', port: Number(process.argv[2] ?? 0) })
const clients = new Set()

wss.on('connection', (socket, request) => {
  if (request.url === '/control') {
    socket.on('message', (data) => {
      const size = Number(data.toString())
      const stamp = `{"t":${process.hrtime.bigint()},"p":"`
      const text = stamp + 'x'.repeat(Math.max(0, size - stamp.length - 2)) + '"}'
      for (const client of clients) client.send(text)
    })
    return
  }
  clients.add(socket)
  socket.on('close', () => clients.delete(socket))
})

wss.on('listening', () => {
  process.stdout.write(`PORT ${wss.address().port}\n`)
})

process.stdin.on('end', () => process.exit(0))
process.stdin.resume()

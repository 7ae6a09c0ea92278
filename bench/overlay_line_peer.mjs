// The comparison peer of host_overlay_bench: a minimal overlay server on Node's `ws`, driven
// like the headless host. It listens on 127.0.0.1 (any port), prints "PORT <n>", then reads one
// command line per line on standard input; a `broadcast_overlay_config` line becomes the text
// {"type":"CONFIG_UPDATE","payload":<payload>} sent as one frame to every client, and every
// line is answered {"id":<id>,"ok":null}. It ends when its standard input closes.
import { createRequire } from 'node:module'
import readline from 'node:readline'

const require = createRequire(new URL('../tests/package.json', import.meta.url))
const { WebSocketServer } = require('ws')

const wss = new WebSocketServer({ host: '127.0.0.1', port: 0, perMessageDeflate: false })
const clients = new Set()

wss.on('connection', (socket) => {
  socket._socket.setNoDelay(true)
  clients.add(socket)
  socket.on('close', () => clients.delete(socket))
})

wss.on('listening', () => {
  process.stdout.write(`PORT ${wss.address().port}\n`)
  const lines = readline.createInterface({ input: process.stdin, crlfDelay: Infinity })
  lines.on('line', (line) => {
    const request = JSON.parse(line)
    if (request.cmd === 'broadcast_overlay_config') {
      const text = JSON.stringify({ type: 'CONFIG_UPDATE', payload: request.args.payload })
      for (const client of clients) client.send(text)
    }
    process.stdout.write(`{"id":${JSON.stringify(request.id)},"ok":null}\n`)
  })
  lines.on('close', () => process.exit(0))
})

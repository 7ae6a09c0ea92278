// The overlay server keeps answering while the host is busy with pictures: a burst of
// `process_image` calls must not hold back a broadcast, a WebSocket handshake or the page.
// Runs alone (run.mjs): "not held back" is a bound in wall time.
import assert from 'node:assert/strict'
import http from 'node:http'
import { after, before, test } from 'node:test'
import WebSocket from 'ws'
import { Host } from '../lib/host.mjs'
import { tinyPng } from '../lib/pictures.mjs'

// Far above what any of the three takes on an idle overlay server, far below the time the burst
// of pictures keeps the host busy.
const PROMPT_MS = 2000

let host
before(() => {
  host = new Host()
})
after(async () => {
  assert.equal((await host.close(30000)).code, 0)
})

const within = (promise, what) =>
  Promise.race([promise, new Promise((_, reject) => setTimeout(() => reject(new Error(`${what} took over ${PROMPT_MS} ms`)), PROMPT_MS))])

const opened = (url) =>
  new Promise((resolve, reject) => {
    const socket = new WebSocket(url)
    socket.on('open', () => resolve(socket))
    socket.on('error', reject)
  })

const pageStatus = (port) =>
  new Promise((resolve, reject) => {
    http
      .get(`http://127.0.0.1:${port}/trvl`, (res) => {
        res.resume()
        res.on('end', () => resolve(res.statusCode))
      })
      .on('error', reject)
  })

test('broadcasts, handshakes and the page are answered during a burst of pictures', async () => {
  await host.waitForEvent('ws:server-status')
  const { port } = await host.ok('get_ws_status')
  const listener = await opened(`ws://127.0.0.1:${port}`)
  await host.waitForEvent('ws:client-connected', (p) => p.client_count === 1)
  const received = new Promise((resolve) => listener.once('message', (data) => resolve(data.toString())))

  const picture = 'data:image/png;base64,' + tinyPng(4000, 3000).toString('base64')
  const pictures = Array.from({ length: 32 }, () => host.call('process_image', { imageData: picture }, 300000))

  const broadcast = host.ok('broadcast_recording_status', { isRecording: true })
  assert.equal(await within(received, 'the broadcast'), '{"type":"RECORDING_STATUS","payload":{"is_recording":true}}')
  await broadcast
  const second = await within(opened(`ws://127.0.0.1:${port}`), 'the handshake')
  assert.equal(await within(pageStatus(port), 'GET /trvl'), 200)

  for (const answer of await Promise.all(pictures)) assert.match(answer.ok, /^data:image\/jpeg;base64,/)
  listener.close()
  second.close()
})

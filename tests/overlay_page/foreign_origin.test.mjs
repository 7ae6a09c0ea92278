// A web page from elsewhere that tries to drive the DJ's session through the overlay server:
// from its own origin, and from a sandboxed frame, whose origin is "null". Neither socket opens
// and none of its commands reaches the session. Runs against the real server of the headless
// host (fixed ports: under the port lock), in Debian's Chromium.
import assert from 'node:assert/strict'
import { once } from 'node:events'
import { mkdtempSync, rmSync } from 'node:fs'
import http from 'node:http'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { after, before, describe, test } from 'node:test'

import { chromium } from 'playwright-core'

import { Host } from '../lib/host.mjs'
import { serverKind, waitUntil } from './fixtures.mjs'

// Opens a socket to the overlay server and, once open, sends 1,000 deck toggles; tells the top
// page how it went.
const attack = (port) => `
  const report = (what) => (window.parent === window ? window : window.parent).postMessage(what, '*');
  const socket = new WebSocket('ws://127.0.0.1:${port}');
  socket.onopen = () => {
    for (let i = 0; i < 1000; i++) socket.send(JSON.stringify({ type: 'TOGGLE_DECK', payload: { deck_id: 'deck-1' } }));
    report('open');
  };
  socket.onclose = () => report('closed');`

const attackerPage = (port) => `<!doctype html><html><body>
<script>
  window.results = { top: [], frame: [] };
  window.addEventListener('message', (event) => window.results[event.source === window ? 'top' : 'frame'].push(event.data));
</script>
<iframe sandbox="allow-scripts" srcdoc="${`<script>${attack(port)}</script>`.replaceAll('"', '&quot;')}"></iframe>
<script>${attack(port)}</script>
</body></html>`

describe('a page from elsewhere', { skip: serverKind !== 'host' && 'needs the real server (TARVELO_OVERLAY_SERVER=host)' }, () => {
  let host
  let port
  let site
  let profile
  let browser

  before(async () => {
    host = new Host()
    port = (await host.waitForEvent('ws:server-status')).payload.port
    site = http.createServer((request, response) => {
      response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' })
      response.end(attackerPage(port))
    })
    site.listen(0, '127.0.0.1')
    await once(site, 'listening')
    profile = mkdtempSync(path.join(tmpdir(), 'tarvelo-chromium-'))
    browser = await chromium.launchPersistentContext(profile, {
      executablePath: '/usr/bin/chromium',
      headless: true,
      args: [
        '--headless',
        '--no-sandbox',
        '--disable-gpu',
        '--no-first-run',
        '--disable-background-networking',
        // The attacker's name leads to this machine; nothing else resolves.
        '--host-resolver-rules=MAP attacker.example 127.0.0.1, MAP * ~NOTFOUND, EXCLUDE 127.0.0.1',
      ],
    })
  })

  after(async () => {
    await browser?.close()
    if (profile) rmSync(profile, { recursive: true, force: true })
    site?.close()
    assert.equal((await host.close()).code, 0)
  })

  test('opens no socket, from its own origin or from a sandboxed frame, and toggles nothing', async () => {
    const page = await browser.newPage()
    await page.goto(`http://attacker.example:${site.address().port}/`)
    const results = await waitUntil(async () => {
      const seen = await page.evaluate(() => window.results)
      return seen.top.length > 0 && seen.frame.length > 0 ? seen : null
    }, 'both sockets to settle')
    assert.deepEqual(results, { top: ['closed'], frame: ['closed'] })
    const refused = (origin) => `(forbidden origin: Some("${origin}"))`
    await waitUntil(() => host.stderr.includes(refused('null')), "the frame's refusal line")
    assert.ok(host.stderr.includes(refused(`http://attacker.example:${site.address().port}`)), host.stderr)
    // A request answered after the attempts: no event of theirs came before it.
    await host.ok('get_ws_status')
    assert.deepEqual(
      host.events.map((e) => e.event),
      ['ws:server-status'],
    )
  })
})

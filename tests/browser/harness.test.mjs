// The browser harness itself: the built page loads from the test server under the program's
// policy, commands reach the fake shell and come back, and events reach the page's listeners.
import assert from 'node:assert/strict'
import { describe, test } from 'node:test'

import { useHarness } from '../lib/browser_suite.mjs'
import { pollUntil } from '../program/shell.mjs'
import { contentSecurityPolicy, frontendDist, resolveAssetName } from '../lib/static_server.mjs'

const harness = useHarness()

describe('the test server answers as the program does', () => {
  const cases = [
    ['/', 'index.html', 'text/html; charset=utf-8'],
    ['/index.html', 'index.html', 'text/html; charset=utf-8'],
    ['/playlist/42', 'index.html', 'text/html; charset=utf-8'],
    ['/assets/missing.js?v=1', 'index.html', 'text/html; charset=utf-8'],
    ['/../../etc/passwd', 'index.html', 'text/html; charset=utf-8'],
    ['/%2e%2e/manifest/tarvelo.json', 'index.html', 'text/html; charset=utf-8'],
  ]
  for (const [requestPath, name, type] of cases) {
    test(`${requestPath} -> ${name}`, async () => {
      assert.equal(resolveAssetName(frontendDist, requestPath), name)
      const res = await fetch(harness.server.origin + requestPath)
      assert.equal(res.status, 200)
      assert.equal(res.headers.get('content-type'), type)
      assert.equal(res.headers.get('content-security-policy'), contentSecurityPolicy())
    })
  }

  test('scripts and style sheets of the page carry their own types', async () => {
    const html = await (await fetch(harness.server.url)).text()
    const assets = [...html.matchAll(/(?:src|href)="(\/assets\/[^"]+\.(js|css))"/g)]
    assert.ok(assets.length >= 1, 'the page names no script or style sheet')
    for (const [, asset, ext] of assets) {
      const res = await fetch(harness.server.origin + asset)
      assert.equal(res.headers.get('content-type'), ext === 'js' ? 'text/javascript; charset=utf-8' : 'text/css; charset=utf-8')
    }
  })

  test("the policy is the manifest's, directives in name order", () => {
    const policy = contentSecurityPolicy()
    assert.match(policy, /^connect-src 'self' ws:\/\/127\.0\.0\.1:\* http:\/\/127\.0\.0\.1:\* http:\/\/localhost:\*; default-src 'self'; /)
    assert.match(policy, /; script-src 'self' 'unsafe-eval'; style-src 'self' 'unsafe-inline'$/)
  })
})

// These use only what every version of the page has (index.html's mount point, the bridge),
// not its views.
const mounted = (app) => app.page.waitForFunction(() => document.querySelector('#app')?.children.length > 0, null, { timeout: 10000 })
const settleAll = (calls) =>
  Promise.all(
    calls.map(([name, args]) =>
      window.__TARVELO__.invoke(name, args).then(
        (ok) => ({ ok }),
        (error) => ({ error }),
      ),
    ),
  )

describe('the page with the fake shell', () => {
  test('the built page loads under the policy and reaches the shell from its own scripts', async () => {
    const app = await harness.open({ width: 900, height: 600 })
    try {
      await mounted(app)
      assert.ok(await pollUntil(() => app.shell.calls.length > 0, 10000), 'the page sent no command')
      assert.deepEqual(app.pageErrors, [])
      assert.deepEqual(
        app.console.filter((l) => /Content Security Policy|Refused to/.test(l)),
        [],
      )
      assert.equal(await app.page.evaluate(() => window.innerWidth), 900)
      assert.match(await app.screenshot('harness-page'), /harness-page\.png$/)
    } finally {
      await app.close()
    }
  })

  test('commands round-trip through the fake shell in order, with its state and its refusals', async () => {
    const playlist = { id: 'p1', name: 'Friday', createdAt: 'a', updatedAt: 'b', tracks: [] }
    const app = await harness.open({
      shell: { files: { '/sets/friday.json': JSON.stringify(playlist) }, wsStatus: { connected_clients: 2 } },
    })
    try {
      await mounted(app)
      app.shell.dialogs.confirm.push(true)
      app.shell.fail('get_fonts_path', 'no fonts here')
      const calls = [
        ['load_playlist', { path: '/sets/friday.json' }],
        ['load_playlist', { path: '/sets/none.json' }],
        ['save_playlist', { path: '/sets/copy.json', playlist: { id: 'p2' } }],
        ['dialog_confirm', { message: 'Quit?', marker: 'harness' }],
        ['dialog_open', { marker: 'harness' }],
        ['no_such_command', {}],
        ['get_fonts_path', {}],
        ['get_ws_status', { marker: 'harness' }],
      ]
      const answers = await app.page.evaluate(settleAll, calls)
      assert.deepEqual(answers, [
        { ok: playlist },
        { error: 'No such file or directory' },
        { ok: null },
        { ok: true },
        { error: 'fake shell: no answer queued for dialog_open' },
        { error: 'Command no_such_command not found' },
        { error: 'no fonts here' },
        { ok: { ready: true, port: 9876, connected_clients: 2 } },
      ])
      assert.deepEqual(JSON.parse(app.shell.files.get('/sets/copy.json')), { id: 'p2' })
      assert.ok(app.shell.surprises.includes('dialog_open'))
      // The page's own calls interleave with the test's; the test's keep their order.
      const mine = app.shell.calls.filter(
        (c) =>
          c.args?.path?.startsWith('/sets/') || c.args?.marker === 'harness' || c.name === 'no_such_command' || c.name === 'get_fonts_path',
      )
      assert.deepEqual(
        mine,
        calls.map(([name, args]) => ({ name, args })),
      )
    } finally {
      await app.close()
    }
  })

  test("an emitted event reaches the page's listeners until they unlisten, and the colour scheme holds", async () => {
    const app = await harness.open({ colorScheme: 'dark' })
    try {
      await mounted(app)
      await app.page.evaluate(() => {
        window.__heard = []
        window.__stop = window.__TARVELO__.listen('ws:client-connected', (payload) => window.__heard.push(payload))
      })
      await app.shell.emit('ws:client-connected', { client_count: 1 })
      await app.page.evaluate(() => window.__stop())
      await app.shell.emit('ws:client-connected', { client_count: 2 })
      assert.deepEqual(await app.page.evaluate(() => window.__heard), [{ client_count: 1 }])
      assert.equal(await app.page.evaluate(() => matchMedia('(prefers-color-scheme: dark)').matches), true)
      // The stand-in leaves nothing of its own in the page besides the bridge.
      assert.equal(await app.page.evaluate(() => Object.keys(window).some((k) => k.includes('FakeShell') || k === 'webkit')), false)
    } finally {
      await app.close()
    }
  })
})

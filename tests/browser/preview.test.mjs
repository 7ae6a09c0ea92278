// The overlay preview in Chromium against the built front-end, and the same tracks and settings
// on the real overlay page served by the headless host: the items must be laid out alike.
// The comparison binds the host's fixed ports 9876-9878, so it takes /tmp/tarvelo-ports.lock
// (the lock the overlay page tests use) for as long as the host runs.
import assert from 'node:assert/strict'
import { spawn, spawnSync } from 'node:child_process'
import { readFileSync } from 'node:fs'
import path from 'node:path'
import { describe, test } from 'node:test'

import { artifactsDir } from '../lib/browser.mjs'
import {
  WAIT,
  animationsSettled as settled,
  fridaySet,
  recover,
  recoverable,
  sampleTrack as track,
  useHarness,
  withApp,
} from '../lib/browser_suite.mjs'
import { defaultConfig } from '../lib/fake_shell.mjs'
import { Host, repoRoot } from '../lib/host.mjs'

const VIEW = { width: 1200, height: 900 }

// A stand-in for the QR pictures of the overlay server, which does not run beside the fake shell.
const QR_PICTURE =
  '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 5 5" shape-rendering="crispEdges">' +
  '<rect width="5" height="5" fill="#fff"/><path d="M0 0h2v2H0zM3 0h2v2H3zM0 3h2v2H0zM3 3h1v1H3zM4 4h1v1H4z" fill="#000"/></svg>'

const COVER = 'data:image/jpeg;base64,' + readFileSync(path.join(repoRoot, 'frontend', 'public', 'images', 'artist.jpg')).toString('base64')

const harness = useHarness()

function playlist() {
  return fridaySet([
    track('t-1', 'Night Drive', 'The Low Tide', 'deck-1', 1, { imageBase64: COVER, trackUrl: 'https://example.com/night-drive' }),
    track('t-2', 'Glass Harbour', 'Mira Sol', 'deck-2', 2, { trackUrl: 'https://example.com/glass-harbour' }),
    track('t-3', 'A title long enough to be cut with an ellipsis somewhere', 'Low Sun', 'deck-1', 3, { imageBase64: COVER }),
  ])
}

async function configWith(overlay, theme = 'dark') {
  const config = await defaultConfig()
  return {
    ...config,
    language: 'en',
    theme,
    decks: [
      { id: 'deck-1', name: 'Vinyl 1', type: 'vinyl', order: 1 },
      { id: 'deck-2', name: 'CDJ Right', type: 'cd', order: 2 },
    ],
    overlay: { ...config.overlay, ...overlay },
  }
}

// The main window on the preview, with the sample set recovered and `playing` started by the
// overlay's remote command, one after the other.
async function openPreview({ overlay = {}, theme = 'dark', playing = [] } = {}) {
  const config = await configWith(overlay, theme)
  const app = await harness.open({ ...VIEW, shell: { config, autosave: recoverable(playlist()) } })
  await app.context.route(
    (url) => url.origin === 'http://127.0.0.1:9876' && url.pathname === '/v1/create-qr-code/',
    (route) => route.fulfill({ contentType: 'image/svg+xml', body: QR_PICTURE }),
  )
  await recover(app.page)
  await app.page.locator('.nav-link[href="/preview"]').click()
  await app.page.locator('.preview-view').waitFor(WAIT)
  for (const id of playing) await app.shell.emit('ws:play-track', { track_id: id })
  return app
}

async function boxes(page, selector) {
  return page.locator(selector).evaluateAll((nodes) =>
    nodes.map((node) => {
      const rect = node.getBoundingClientRect()
      return { title: node.querySelector('.track-title').textContent, top: rect.top, width: rect.width, height: rect.height }
    }),
  )
}

// How each item's text is drawn: a weight or size of the preview's own would fit a deck name
// that the streaming scene cuts, or the other way round.
async function textLooks(page, selector) {
  return page.locator(selector).evaluateAll((nodes) =>
    nodes.map((node) => {
      const look = (part) => {
        const element = node.querySelector(part)
        if (element === null) return null
        const style = getComputedStyle(element)
        return { weight: style.fontWeight, size: style.fontSize, cut: element.scrollWidth > element.clientWidth }
      }
      return {
        title: node.querySelector('.track-title').textContent,
        text: look('.track-title'),
        artist: look('.track-artist'),
        deck: look('.deck-badge-name'),
      }
    }),
  )
}

const topToBottom = (list) => [...list].sort((a, b) => a.top - b.top).map((box) => box.title)

describe('overlay preview', () => {
  for (const theme of ['dark', 'light']) {
    test(`says that nothing plays and gives the overlay address (${theme})`, async () => {
      await withApp(await openPreview({ theme }), async (app) => {
        const { page } = app
        assert.equal(await page.locator('.no-playing').textContent(), 'No track playing')
        assert.equal(await page.locator('.overlay-url').textContent(), 'http://localhost:9876/trvl')
        assert.equal(await page.locator('.preview-area').evaluate((node) => getComputedStyle(node).minHeight), '240px')
        await app.screenshot(`preview-empty-${theme}`)
      })
    })
  }

  test('follows the port the overlay server took', async () => {
    await withApp(await openPreview(), async (app) => {
      await app.shell.emit('ws:server-status', { connected_clients: 0, port: 9878 })
      await app.page.locator('.overlay-url', { hasText: 'http://localhost:9878/trvl' }).waitFor(WAIT)
    })
  })

  for (const [stackDirection, theme, order] of [
    ['down', 'dark', ['Night Drive', 'Glass Harbour', 'A title long enough to be cut with an ellipsis somewhere']],
    ['up', 'light', ['A title long enough to be cut with an ellipsis somewhere', 'Glass Harbour', 'Night Drive']],
  ]) {
    test(`stacks three playing tracks ${stackDirection} (${theme})`, async () => {
      await withApp(await openPreview({ overlay: { stackDirection }, theme, playing: ['t-1', 't-2', 't-3'] }), async (app) => {
        const { page } = app
        await page.locator('.preview-area .track').nth(2).waitFor(WAIT)
        await settled(page)
        assert.deepEqual(topToBottom(await boxes(page, '.preview-area .track')), order)
        if (stackDirection === 'up') {
          const [area, last] = await Promise.all([
            page.locator('.preview-area').boundingBox(),
            page.locator('.preview-area .track').last().boundingBox(),
          ])
          assert.ok(Math.abs(area.y + area.height - 16 - (last.y + last.height)) < 1.5, 'the items gather at the bottom')
        }
        await app.screenshot(`preview-${stackDirection}-${theme}`)
      })
    })
  }

  test('with the animation "none" items come and go at once', async () => {
    // A duration far beyond the waits below: an item that still played it would never be gone in
    // time, however busy the machine.
    await withApp(await openPreview({ overlay: { animation: 'none', animationDuration: 600000 } }), async (app) => {
      const { page, shell } = app
      await shell.emit('ws:play-track', { track_id: 't-2' })
      const item = page.locator('.preview-area .track')
      await item.waitFor(WAIT)
      assert.deepEqual(await item.evaluate((node) => [node.className, getComputedStyle(node).opacity, node.getAnimations().length]), [
        'track',
        '1',
        0,
      ])
      await shell.emit('ws:stop-deck', { deck_id: 'deck-2' })
      await item.waitFor({ state: 'detached', ...WAIT })
      await page.locator('.no-playing').waitFor(WAIT)
    })
  })
})

// Holds the fixed-port lock while `body` runs; flock is Debian's util-linux tool.
async function withPortLock(body) {
  const holder = spawn('flock', ['/tmp/tarvelo-ports.lock', 'sh', '-c', 'echo locked; cat'], { stdio: ['pipe', 'pipe', 'inherit'] })
  const exited = new Promise((resolve) => holder.on('exit', resolve))
  try {
    await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('the port lock was not free within 120 s')), 120_000)
      holder.stdout.once('data', () => {
        clearTimeout(timer)
        resolve()
      })
    })
    return await body()
  } finally {
    holder.stdin.end()
    await exited
  }
}

// The real overlay page, fed by the host with what the main window sent to its overlay clients.
async function overlayPage(host, port, sent, viewport) {
  const context = await harness.browser.newContext({ viewport })
  const page = await context.newPage()
  await page.goto(`http://127.0.0.1:${port}/trvl`)
  await host.waitForEvent('ws:client-connected')
  await host.ok('broadcast_overlay_config', { payload: sent.config })
  await host.ok('broadcast_decks_config', { decks: sent.decks })
  await host.ok('broadcast_playing_update', { tracks: sent.tracks })
  // The page is transparent for the streaming scene; give it the main window's background.
  await page.addStyleTag({ content: 'html { background: #0a0a0f; }' })
  return { context, page }
}

describe('overlay preview against the overlay page', () => {
  const overlay = {
    backgroundColor: '#1e293b',
    backgroundOpacity: 85,
    titleColor: '#f8fafc',
    artistColor: '#94a3b8',
    titleFontSize: 20,
    artistFontSize: 14,
    borderTopLeftRadius: 14,
    borderBottomRightRadius: 14,
    paddingLeft: 16,
    elementSize: 56,
    deckBadgeIconColor: '#38bdf8',
  }

  for (const stackDirection of ['down', 'up']) {
    test(`lays out three tracks stacked ${stackDirection} as the overlay page does`, async () => {
      await withApp(await openPreview({ overlay: { ...overlay, stackDirection }, playing: ['t-1', 't-2', 't-3'] }), async (app) => {
        const { page, shell } = app
        await shell.emit('ws:client-connected', { client_count: 1 })
        await shell.emit('ws:get-decks-config', {})
        const sent = {
          config: (await shell.waitForCall('broadcast_overlay_config')).args.payload,
          decks: (await shell.waitForCall('broadcast_decks_config', (args) => args.decks.every((deck) => deck.image))).args.decks,
          tracks: (await shell.waitForCall('broadcast_playing_update', (args) => args.tracks.length === 3)).args.tracks,
        }
        await page.locator('.preview-area .track').nth(2).waitFor(WAIT)
        await settled(page)
        const previewFile = path.join(artifactsDir, `compare-${stackDirection}-preview.png`)
        await page.locator('.preview-area').screenshot({ path: previewFile })
        const preview = await boxes(page, '.preview-area .track')
        const previewLooks = await textLooks(page, '.preview-area .track')

        await withPortLock(async () => {
          const host = new Host()
          try {
            const port = (await waitForReady(host)).port
            // The page as large as the preview's area, so that both place their items alike.
            const area = await page.locator('.preview-area').boundingBox()
            const real = await overlayPage(host, port, sent, { width: Math.round(area.width), height: Math.round(area.height) })
            try {
              await real.page.locator('#tracks-container .track').nth(2).waitFor(WAIT)
              await settled(real.page)
              const overlayFile = path.join(artifactsDir, `compare-${stackDirection}-overlay.png`)
              await real.page.screenshot({ path: overlayFile })
              sideBySide(previewFile, overlayFile, path.join(artifactsDir, `compare-${stackDirection}.png`))
              const onPage = await boxes(real.page, '#tracks-container .track')
              assert.deepEqual(topToBottom(preview), topToBottom(onPage))
              for (const [index, box] of preview.entries()) {
                const other = onPage.find((candidate) => candidate.title === box.title)
                assert.ok(
                  Math.abs(box.width - other.width) <= 2 && Math.abs(box.height - other.height) <= 2,
                  `item ${index}: ${JSON.stringify([box, other])}`,
                )
              }
              // A deck name may have more room on the stream than in the preview, never less: the
              // engines measure it a pixel apart (tests/e2e/deck_badge.test.mjs).
              const byTitle = (looks) => [...looks].sort((a, b) => a.title.localeCompare(b.title))
              const pageLooks = byTitle(await textLooks(real.page, '#tracks-container .track'))
              const deckCutAside = (looks) => looks.map((look) => ({ ...look, deck: look.deck && { ...look.deck, cut: null } }))
              assert.deepEqual(deckCutAside(byTitle(previewLooks)), deckCutAside(pageLooks))
              for (const [index, look] of byTitle(previewLooks).entries()) {
                if (look.deck && !look.deck.cut) assert.equal(pageLooks[index].deck.cut, false, `${look.title}: whole in the preview only`)
              }
            } finally {
              await real.context.close()
            }
          } finally {
            await host.close()
          }
        })
      })
    })
  }
})

// The host's server is listening once it has said so; its status then names the port.
async function waitForReady(host) {
  await host.waitForEvent('ws:server-status')
  return host.ok('get_ws_status')
}

function sideBySide(left, right, out) {
  const result = spawnSync('convert', [left, right, '-background', '#444444', '-splice', '0x0', '+append', out])
  assert.equal(result.status, 0, String(result.stderr))
}

// The overlay page's connection: the request it sends on opening, the status
// dot, and reconnection with growing pauses.
import assert from 'node:assert/strict'
import { after, before, describe, test } from 'node:test'

import { launchOverlayBrowser, openConnectedPage, screenshot, startOverlayServer, track, waitUntil } from './fixtures.mjs'

const ASK_FOR_DECKS = '{"type":"GET_DECKS_CONFIG","payload":{}}'

function dotClass(page) {
  return page.evaluate(() => document.getElementById('connection-status').className)
}

function linesMatching(page, pattern) {
  return page.consoleLines.filter((line) => pattern.test(line))
}

describe('overlay page connection', { timeout: 120_000 }, () => {
  let server
  let browser

  before(async () => {
    server = await startOverlayServer()
    browser = await launchOverlayBrowser()
  })

  after(async () => {
    await browser?.close()
    await server?.close()
  })

  test('asks for the decks as its first message and turns the dot green', async () => {
    const before = server.messages().length
    const page = await openConnectedPage(browser, server)
    try {
      assert.equal(server.messages()[before], ASK_FOR_DECKS)
      assert.equal(server.messages().length, before + 1, 'only one message sent on opening')
      assert.equal(await dotClass(page), 'connected')
      assert.deepEqual(linesMatching(page, /Tarvelo/), ['Connected to Tarvelo'])
      // Shows green, then fades out of the picture.
      await waitUntil(
        () => page.evaluate(() => getComputedStyle(document.getElementById('connection-status')).opacity === '0'),
        'the green dot to fade out',
      )
    } finally {
      await page.close()
    }
  })

  test('reconnects by itself after the server goes away and comes back', async () => {
    const page = await openConnectedPage(browser, server)
    try {
      for (let round = 1; round <= 2; round += 1) {
        const asked = server.messages().length
        const logged = page.consoleLines.length
        await server.stop()
        await waitUntil(async () => (await dotClass(page)) === 'disconnected', 'the dot to turn amber')
        await waitUntil(
          () => page.consoleLines.slice(logged).includes('Reconnecting in 1s (attempt 1)...'),
          'the first reconnection to be announced',
        )
        assert.ok(page.consoleLines.slice(logged).includes('Disconnected from Tarvelo'))
        if (round === 1) await screenshot(page, 'connection-lost')

        await server.restart()
        // Every opening asks for the decks again, and the counter starts over
        // (checked by the second round announcing attempt 1 again).
        await waitUntil(() => server.messages().length > asked, 'the page to come back', 30_000)
        assert.equal(server.messages()[asked], ASK_FOR_DECKS)
        await waitUntil(async () => (await dotClass(page)) === 'connected', 'the dot to turn green')
      }

      await server.broadcast('PLAYING_UPDATE', { tracks: [track('after-reconnect')] })
      await waitUntil(
        () => page.evaluate(() => document.querySelectorAll('#tracks-container .track').length === 1),
        'a broadcast to reach the reconnected page',
      )
    } finally {
      await page.close()
    }
  })

  test('waits 1, 2, 4, 8, 16 s, then 30 s between attempts, one timer at a time', async () => {
    const page = await browser.newPage()
    let serverDown = false
    try {
      await page.clock.install({ time: 0 })
      const asked = server.messages().length
      await page.goto(server.pageUrl)
      await waitUntil(() => server.messages().length > asked, 'the page to connect')
      // From here on the page's time moves only when the test moves it: a
      // clock that also ran with the wall clock would fire a pause early on
      // a busy machine. Nothing is pending once the page has connected.
      await page.clock.pauseAt(10 * 60_000)
      await server.stop()
      serverDown = true

      const pauses = [1, 2, 4, 8, 16, 30, 30, 30]
      for (const [index, seconds] of pauses.entries()) {
        const line = `Reconnecting in ${seconds}s (attempt ${index + 1})...`
        await waitUntil(() => page.consoleLines.includes(line), `"${line}"`, 20_000)
        // Nothing fires before the pause is over.
        await page.clock.runFor(seconds * 1000 - 1)
        assert.equal(linesMatching(page, /^Reconnecting in/).length, index + 1)
        await page.clock.runFor(1)
      }
      await waitUntil(
        () => linesMatching(page, /^Reconnecting in/).length === pauses.length + 1,
        'the attempt after the last pause to fail',
        20_000,
      )
      assert.equal(linesMatching(page, /^Disconnected from Tarvelo$/).length, pauses.length + 1)
      assert.equal(await dotClass(page), 'disconnected')

      await server.restart()
      serverDown = false
      await page.clock.runFor(30_000)
      await waitUntil(async () => (await dotClass(page)) === 'connected', 'the page to connect again', 20_000)
    } finally {
      await page.close()
      if (serverDown) await server.restart()
    }
  })

  test('a settings address that cannot be opened is reported and retried', async () => {
    const page = await browser.newPage()
    try {
      await page.route('**/trvl/config.js', async (route) => {
        const response = await route.fetch()
        const body = (await response.text()).replace(/websocketUrl: '[^']*'/, "websocketUrl: 'ftp://localhost/'")
        await route.fulfill({ response, body })
      })
      await page.goto(server.pageUrl)
      await waitUntil(() => page.consoleLines.includes('Reconnecting in 1s (attempt 1)...'), 'a reconnection to be scheduled')
      assert.equal(linesMatching(page, /^Failed to create WebSocket:/).length, 1)
      assert.equal(await dotClass(page), 'disconnected')
    } finally {
      await page.close()
    }
  })
})

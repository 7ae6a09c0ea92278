// The overlay style settings: CONFIG_UPDATE into custom properties, the style
// sheet's fallbacks, alignment and custom fonts.
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import { after, before, describe, test } from 'node:test'

import { launchOverlayBrowser, openConnectedPage, screenshot, startOverlayServer, svgDataUrl, track, waitUntil } from './fixtures.mjs'

function rootProperty(page, name) {
  return page.evaluate((n) => document.documentElement.style.getPropertyValue(n), name)
}

function boxCount(page) {
  return page.evaluate(() => document.querySelectorAll('#tracks-container .track').length)
}

// Every message carries a marker so a test knows when the page has applied it.
let marker = 0
async function sendConfig(server, page, payload) {
  marker += 1
  const color = `#${marker.toString(16).padStart(6, '0')}`
  await server.broadcast('CONFIG_UPDATE', { ...payload, deckBadgeIconColor: color })
  await waitUntil(async () => (await rootProperty(page, '--deck-badge-icon-color')) === color, 'the settings to apply')
}

describe('overlay page styles', { timeout: 120_000 }, () => {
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

  test('the settings script gives the defaults before any message', async () => {
    const page = await openConnectedPage(browser, server)
    try {
      const expected = {
        '--overlay-bg': 'rgba(0, 0, 0, 0.7)',
        '--font-size': '18px',
        '--title-font-family': 'sans-serif',
        '--artist-font-size': '15px',
        '--element-size': '60px',
        '--animation-duration': '500ms',
        '--track-padding-left': '12px',
        '--track-border-br': '4px',
      }
      for (const [name, value] of Object.entries(expected)) {
        assert.equal(await rootProperty(page, name), value, name)
      }
      assert.match(await page.evaluate(() => window.OVERLAY_CONFIG.websocketUrl), /^ws:\/\/localhost:\d+$/)
    } finally {
      await page.close()
    }
  })

  test('CONFIG_UPDATE sets the custom properties', async () => {
    const page = await openConnectedPage(browser, server)
    const cases = [
      { send: { backgroundColor: '#cccccc', backgroundOpacity: 50 }, name: '--overlay-bg', want: 'rgba(204, 204, 204, 0.5)' },
      { send: { backgroundColor: '', backgroundOpacity: null }, name: '--overlay-bg', want: 'rgba(0, 0, 0, 0.7)' },
      { send: { backgroundColor: '#0a0B0c', backgroundOpacity: 0 }, name: '--overlay-bg', want: 'rgba(10, 11, 12, 0)' },
      { send: { fontSize: 20, titleFontSize: 0 }, name: '--title-font-size', want: '20px' },
      { send: { fontSize: 20, titleFontSize: 24 }, name: '--title-font-size', want: '24px' },
      { send: { fontSize: 20, artistFontSize: 0 }, name: '--artist-font-size', want: '17px' },
      { send: { fontSize: 25, artistFontSize: null }, name: '--artist-font-size', want: '21px' },
      { send: { paddingTop: 0 }, name: '--track-padding-top', want: '0px' },
      { send: { paddingTop: null }, name: '--track-padding-top', want: '8px' },
      { send: { paddingRight: 30 }, name: '--track-padding-right', want: '30px' },
      { send: { borderTopLeftRadius: 0 }, name: '--track-border-tl', want: '0px' },
      { send: { borderBottomLeftRadius: null }, name: '--track-border-bl', want: '4px' },
      { send: { titleColor: '', textColor: '#123456' }, name: '--title-color', want: '#123456' },
      { send: { titleColor: '#abcdef' }, name: '--title-color', want: '#abcdef' },
      { send: { titleStrokeColor: '' }, name: '--title-stroke-color', want: 'transparent' },
      { send: { artistColor: null }, name: '--artist-color', want: '#cccccc' },
      { send: { titleItalic: true }, name: '--title-font-style', want: 'italic' },
      { send: { titleItalic: 'true' }, name: '--title-font-style', want: 'normal' },
      { send: { artistItalic: true }, name: '--artist-font-style', want: 'italic' },
      { send: { titleFontFamily: 'custom:my-font_bold.ttf' }, name: '--title-font-family', want: "'my font bold'" },
      // Cleaned as the loaded font's family is, so that the two still match.
      { send: { titleFontFamily: "custom:it's-{mine}.otf" }, name: '--title-font-family', want: "'its mine'" },
      // A line break would end the rule early: file names may hold one.
      { send: { titleFontFamily: 'custom:two\nlines\r.ttf' }, name: '--title-font-family', want: "'twolines'" },
      { send: { artistFontFamily: '' }, name: '--artist-font-family', want: 'sans-serif' },
      { send: { artistFontFamily: 'Georgia, serif' }, name: '--artist-font-family', want: 'Georgia, serif' },
      { send: { fontFamily: 'Verdana' }, name: '--font-family', want: 'Verdana' },
      { send: { elementSize: 44 }, name: '--element-size', want: '44px' },
      { send: { animationDuration: 250 }, name: '--animation-duration', want: '250ms' },
      { send: { deckBadgeTextColor: '' }, name: '--deck-badge-text-color', want: '#ffffff' },
    ]
    try {
      for (const { send, name, want } of cases) {
        await sendConfig(server, page, send)
        assert.equal(await rootProperty(page, name), want, `${JSON.stringify(send)} -> ${name}`)
      }
    } finally {
      await page.close()
    }
  })

  test('only the known keys are taken: the WebSocket address and strangers stay out', async () => {
    const page = await openConnectedPage(browser, server)
    try {
      const address = await page.evaluate(() => window.OVERLAY_CONFIG.websocketUrl)
      await sendConfig(server, page, {
        websocketUrl: 'ws://127.0.0.1:1',
        textColor: '#00ff00',
        somethingElse: 'x',
      })
      assert.equal(await rootProperty(page, '--text-color'), '#00ff00')
      const seen = await page.evaluate(() => ({
        address: window.OVERLAY_CONFIG.websocketUrl,
        stranger: 'somethingElse' in window.OVERLAY_CONFIG,
      }))
      assert.deepEqual(seen, { address, stranger: false })
    } finally {
      await page.close()
    }
  })

  test('settings reach the boxes, and the style sheet falls back where nothing is set', async () => {
    const page = await openConnectedPage(browser, server)
    try {
      await sendConfig(server, page, {
        backgroundColor: '#cccccc',
        backgroundOpacity: 50,
        textColor: '#ffffff',
        fontSize: 20,
        titleFontSize: 0,
        titleItalic: true,
        titleColor: '#ff0000',
        artistFontSize: 0,
        artistColor: '#00ff00',
        elementSize: 40,
        paddingTop: 0,
        paddingRight: 10,
        paddingBottom: 6,
        paddingLeft: 14,
        borderTopLeftRadius: 1,
        borderTopRightRadius: 2,
        borderBottomRightRadius: 3,
        borderBottomLeftRadius: 5,
        deckBadgeTextColor: '#0000ff',
        animation: 'none',
      })
      await server.broadcast('PLAYING_UPDATE', { tracks: [track('a', { image: svgDataUrl('#f80') })] })
      await waitUntil(async () => (await boxCount(page)) === 1, 'the box')
      const read = () =>
        page.evaluate(() => {
          const css = (selector) => getComputedStyle(document.querySelector(selector))
          const box = css('.track')
          return {
            background: box.backgroundColor,
            padding: box.padding,
            radius: [box.borderTopLeftRadius, box.borderTopRightRadius, box.borderBottomRightRadius, box.borderBottomLeftRadius].join(' '),
            titleSize: css('.track-title').fontSize,
            titleStyle: css('.track-title').fontStyle,
            titleColor: css('.track-title').color,
            artistSize: css('.track-artist').fontSize,
            artistColor: css('.track-artist').color,
            elementWidth: css('.track-element').width,
            badgeName: css('.deck-badge-name').color,
            titleShadow: css('.track-title').textShadow,
          }
        })
      const styled = await read()
      assert.deepEqual(
        { ...styled, titleShadow: undefined },
        {
          background: 'rgba(204, 204, 204, 0.5)',
          padding: '0px 10px 6px 14px',
          radius: '1px 2px 3px 5px',
          titleSize: '20px',
          titleStyle: 'italic',
          titleColor: 'rgb(255, 0, 0)',
          artistSize: '17px',
          artistColor: 'rgb(0, 255, 0)',
          elementWidth: '40px',
          badgeName: 'rgb(0, 0, 255)',
          titleShadow: undefined,
        },
      )
      await screenshot(page, 'styled-box')

      // With no custom property at all, the style sheet's own values apply.
      await page.evaluate(() => {
        document.documentElement.removeAttribute('style')
        document.body.style.color = 'rgb(1, 2, 3)'
      })
      const fallback = await read()
      assert.deepEqual(fallback, {
        background: 'rgba(0, 0, 0, 0.7)',
        padding: '8px 12px',
        radius: '4px 4px 4px 4px',
        titleSize: '18px',
        titleStyle: 'normal',
        titleColor: 'rgb(255, 255, 255)',
        artistSize: '15.3px',
        artistColor: 'rgb(204, 204, 204)',
        elementWidth: '60px',
        badgeName: 'rgb(1, 2, 3)', // inherited
        titleShadow:
          'rgba(0, 0, 0, 0) -1px -1px 0px, rgba(0, 0, 0, 0) 1px -1px 0px, rgba(0, 0, 0, 0) -1px 1px 0px, rgba(0, 0, 0, 0) 1px 1px 0px',
      })
    } finally {
      await page.close()
    }
  })

  test('text alignment: the container follows at once, boxes keep the alignment they were made with', async () => {
    const page = await openConnectedPage(browser, server)
    const classes = () =>
      page.evaluate(() => ({
        container: document.getElementById('tracks-container').className,
        boxes: [...document.querySelectorAll('#tracks-container .track')].map((b) => b.className),
      }))
    try {
      await sendConfig(server, page, { textAlign: 'left', animation: 'none' })
      await server.broadcast('PLAYING_UPDATE', { tracks: [track('a')] })
      await waitUntil(async () => (await boxCount(page)) === 1, 'box a')

      await sendConfig(server, page, { textAlign: 'right' })
      assert.deepEqual(await classes(), { container: 'align-right', boxes: ['track'] })

      await server.broadcast('PLAYING_UPDATE', { tracks: [track('a'), track('b', { title: 'A much longer title for b' })] })
      await waitUntil(async () => (await boxCount(page)) === 2, 'box b')
      assert.deepEqual(await classes(), { container: 'align-right', boxes: ['track', 'track text-right'] })
      const edges = await page.evaluate(() =>
        [...document.querySelectorAll('#tracks-container .track')].map((b) => Math.round(b.getBoundingClientRect().right)),
      )
      assert.equal(edges[0], edges[1], 'boxes line up on the right')
      await screenshot(page, 'align-right')

      await sendConfig(server, page, { textAlign: 'center' })
      assert.equal((await classes()).container, '')
    } finally {
      await page.close()
    }
  })

  test('a custom font is loaded once per file name and used by its family', async () => {
    const page = await openConnectedPage(browser, server)
    const fontData = readFileSync('/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf').toString('base64')
    const fontFaces = () => page.evaluate(() => [...document.head.querySelectorAll('style')].map((s) => s.textContent))
    try {
      await sendConfig(server, page, {
        customFonts: { 'my-font.woff2': 'data:font/woff2;base64,d09GMgABAAAAAA==' },
      })
      let faces = await fontFaces()
      assert.equal(faces.length, 1)
      assert.match(faces[0], /font-family: 'my font';/)
      assert.match(faces[0], /format\('woff2'\)/)
      assert.match(faces[0], /url\('data:font\/woff2;base64,d09GMgABAAAAAA=='\)/)
      assert.ok(page.consoleLines.includes('Loaded custom font: my font'))

      // The same name again, with other data: nothing more.
      await sendConfig(server, page, { customFonts: { 'my-font.woff2': 'data:font/woff2;base64,AAAA' } })
      assert.equal((await fontFaces()).length, 1)

      // A real font, used by the title through its "custom:" name.
      await sendConfig(server, page, {
        customFonts: {
          'my-font.woff2': 'data:font/woff2;base64,AAAA',
          'Serif_Test.TTF': `data:font/ttf;base64,${fontData}`,
        },
        titleFontFamily: 'custom:Serif_Test.TTF',
        animation: 'none',
      })
      faces = await fontFaces()
      assert.equal(faces.length, 2)
      assert.match(faces[1], /font-family: 'Serif Test';/)
      assert.match(faces[1], /format\('truetype'\)/)
      await server.broadcast('PLAYING_UPDATE', { tracks: [track('f', { title: 'Serif title' })] })
      await waitUntil(async () => (await boxCount(page)) === 1, 'the box')
      await waitUntil(
        () => page.evaluate(() => document.fonts.check("20px 'Serif Test'") && document.fonts.status === 'loaded'),
        'the font to load',
      )
      assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('.track-title')).fontFamily), '"Serif Test"')
      await screenshot(page, 'custom-font')
    } finally {
      await page.close()
    }
  })

  test('a font name or data crafted to break out of its rule stays inside it', async () => {
    const page = await openConnectedPage(browser, server)
    try {
      await sendConfig(server, page, {
        customFonts: {
          "x'; } body { display: none } .y { b: 'z.ttf": "data:font/ttf;base64,AA'); } body { visibility: hidden } .z { a: url('",
        },
      })
      const seen = await page.evaluate(() => {
        const sheet = document.head.querySelector('style').sheet
        return {
          rules: sheet.cssRules.length,
          type: sheet.cssRules[0].constructor.name,
          family: sheet.cssRules[0].style.getPropertyValue('font-family'),
          display: getComputedStyle(document.body).display,
          visibility: getComputedStyle(document.body).visibility,
        }
      })
      assert.deepEqual(seen, {
        rules: 1,
        type: 'CSSFontFaceRule',
        family: '"x  body  display: none  .y  b: z"',
        display: 'block',
        visibility: 'visible',
      })
    } finally {
      await page.close()
    }
  })
})

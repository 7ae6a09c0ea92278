// The track boxes: arriving, staying, leaving, stacking, pictures, badges,
// QR codes, and message texts that must stay text.
import assert from 'node:assert/strict'
import { after, before, describe, test } from 'node:test'

import {
  launchOverlayBrowser,
  openConnectedPage,
  screenshot,
  serverKind,
  startOverlayServer,
  svgDataUrl,
  track,
  waitUntil,
} from './fixtures.mjs'
import { readQrCode } from '../lib/qr_code.mjs'

// The boxes in the container, in order, leaving ones included.
function boxes(page) {
  return page.evaluate(() =>
    [...document.getElementById('tracks-container').children].map((box) => ({
      id: box.dataset.id,
      className: box.className,
      title: box.querySelector('.track-title')?.textContent,
      top: Math.round(box.getBoundingClientRect().top),
      mark: box.testMark,
    })),
  )
}

// Records every box put into or taken out of the container, with its classes
// at that moment (observers run before the browser paints).
function recordChanges(page) {
  return page.evaluate(() => {
    window.boxChanges = []
    new MutationObserver((records) => {
      for (const record of records) {
        for (const node of record.addedNodes) {
          window.boxChanges.push({ id: node.dataset.id, change: 'added', className: node.className, at: performance.now() })
        }
        for (const node of record.removedNodes) {
          window.boxChanges.push({ id: node.dataset.id, change: 'removed', className: node.className, at: performance.now() })
        }
      }
    }).observe(document.getElementById('tracks-container'), { childList: true })
  })
}

function changes(page) {
  return page.evaluate(() => window.boxChanges)
}

// Marks the boxes shown now, to tell later whether a box was rebuilt.
function markBoxes(page) {
  return page.evaluate(() => {
    for (const box of document.getElementById('tracks-container').children) box.testMark = `mark-${box.dataset.id}`
  })
}

let marker = 0
async function configure(server, page, settings) {
  marker += 1
  // A font list whose unused last name tells when the page has applied the settings.
  const fonts = `sans-serif, settings-${marker}`
  await server.broadcast('CONFIG_UPDATE', {
    showImage: true,
    showDeckBadge: true,
    showQrCode: true,
    stackDirection: 'down',
    elementsPosition: 'right',
    textAlign: 'left',
    animation: 'fade',
    animationDuration: 200,
    ...settings,
    fontFamily: fonts,
  })
  await waitUntil(
    () => page.evaluate((f) => document.documentElement.style.getPropertyValue('--font-family') === f, fonts),
    'the settings to apply',
  )
}

async function play(server, page, tracks, { boxesAfter } = {}) {
  await server.broadcast('PLAYING_UPDATE', { tracks })
  if (boxesAfter !== undefined) {
    await waitUntil(async () => (await boxes(page)).length === boxesAfter, `${boxesAfter} boxes`)
  }
}

describe('overlay page tracks', { timeout: 180_000 }, () => {
  let server
  let browser
  let page

  before(async () => {
    server = await startOverlayServer()
    browser = await launchOverlayBrowser()
  })

  after(async () => {
    await browser?.close()
    await server?.close()
  })

  async function freshPage(settings = {}) {
    await page?.close()
    page = await openConnectedPage(browser, server)
    await configure(server, page, settings)
    await recordChanges(page)
    return page
  }

  test('tracks enter from an unpainted start, stay untouched, and leave with their animation', async () => {
    await freshPage({ animationDuration: 300 })
    await play(server, page, [track('a'), track('b')], { boxesAfter: 2 })
    // Never painted at full opacity: the enter class is there when the box is inserted.
    for (const change of await changes(page)) {
      assert.equal(change.className, 'track fade-enter', `box ${change.id} on insertion`)
    }
    await waitUntil(async () => (await boxes(page)).every((b) => b.className === 'track'), 'the enter animation to end')
    assert.deepEqual(
      (await boxes(page)).map((b) => b.id),
      ['a', 'b'],
    )
    await markBoxes(page)

    // b stays with a new title, c arrives: b's box is the same one, showing the new title.
    const playedAt = await page.evaluate(() => performance.now())
    await play(server, page, [track('b', { title: 'Changed title' }), track('c')])
    await waitUntil(async () => (await boxes(page)).some((b) => b.id === 'c'), 'c to arrive')
    let shown = await boxes(page)
    assert.equal(shown.find((b) => b.id === 'b').mark, 'mark-b')
    assert.equal(shown.find((b) => b.id === 'b').title, 'Changed title')
    assert.equal(shown.find((b) => b.id === 'b').className, 'track')
    assert.match(shown.find((b) => b.id === 'a')?.className ?? 'gone', /fade-exit-active|gone/)

    await waitUntil(async () => (await boxes(page)).length === 2, 'a to leave')
    const removal = (await changes(page)).find((c) => c.id === 'a' && c.change === 'removed')
    assert.match(removal.className, /\bfade-exit-active\b/)
    assert.ok(removal.at - playedAt >= 300 - 20, `a was removed after ${removal.at - playedAt} ms`)
    shown = await boxes(page)
    assert.deepEqual(
      shown.map((b) => b.id),
      ['b', 'c'],
    )
    assert.equal(shown[0].mark, 'mark-b')
    // b glided up into a's place.
    await waitUntil(
      () =>
        page.evaluate(() => {
          const b = document.querySelector('[data-id="b"]')
          return b.style.transform === '' && b.style.transition === '' && Math.round(b.getBoundingClientRect().top) === 20
        }),
      'b to settle at the top',
    )
    await screenshot(page, 'tracks-after-leaving')
  })

  test('a leaving box is pinned where it was, out of the flow', async () => {
    await freshPage({ animationDuration: 1000 })
    await play(server, page, [track('a'), track('b'), track('c')], { boxesAfter: 3 })
    await waitUntil(async () => (await boxes(page)).every((b) => b.className === 'track'), 'the boxes to settle')
    const before = await boxes(page)
    await play(server, page, [track('a'), track('c')])
    await waitUntil(() => page.evaluate(() => document.querySelector('[data-id="b"]').style.position === 'absolute'), 'b to be pinned')
    const pinned = await page.evaluate(() => {
      const b = document.querySelector('[data-id="b"]')
      return { top: b.style.top, width: parseFloat(b.style.width) > 0, className: b.className }
    })
    assert.ok(Math.abs(parseFloat(pinned.top) - before[1].top) < 1, `pinned at ${pinned.top}, was at ${before[1].top}px`)
    assert.ok(pinned.width)
    assert.match(pinned.className, /fade-exit-active/)
    await waitUntil(async () => (await boxes(page)).length === 2, 'b to leave')
  })

  test('two updates within 100 ms: the box still plays its exit and goes', async () => {
    await freshPage({ animationDuration: 300 })
    await play(server, page, [track('quick')])
    await play(server, page, [])
    await waitUntil(async () => (await changes(page)).some((c) => c.change === 'removed'), 'the box to go')
    const [added, removed] = await changes(page)
    assert.equal(added.change, 'added')
    assert.match(removed.className, /\bfade-exit-active\b/)
    assert.ok(removed.at - added.at >= 300 - 20, `removed ${removed.at - added.at} ms after arriving`)
    assert.deepEqual(await boxes(page), [])
  })

  test('with animation "none" boxes come and go at once, without animation classes', async () => {
    await freshPage({ animation: 'none' })
    await play(server, page, [track('a')], { boxesAfter: 1 })
    assert.equal((await boxes(page))[0].className, 'track')
    await play(server, page, [], { boxesAfter: 0 })
    assert.deepEqual(
      (await changes(page)).map((c) => [c.change, c.className]),
      [
        ['added', 'track'],
        ['removed', 'track'],
      ],
    )
  })

  test('the slide animation uses its own classes', async () => {
    await freshPage({ animation: 'slide', animationDuration: 300 })
    await play(server, page, [track('s')], { boxesAfter: 1 })
    await play(server, page, [], { boxesAfter: 0 })
    const seen = (await changes(page)).map((c) => c.className)
    assert.equal(seen[0], 'track slide-enter')
    assert.match(seen[1], /\bslide-exit-active\b/)
  })

  test('stackDirection "up": new boxes go first and grow upward from the bottom', async () => {
    await freshPage({ stackDirection: 'up', animation: 'none' })
    await play(server, page, [track('a')], { boxesAfter: 1 })
    await play(server, page, [track('a'), track('b')], { boxesAfter: 2 })
    await markBoxes(page)
    await play(server, page, [track('a'), track('b'), track('c')], { boxesAfter: 3 })
    const shown = await boxes(page)
    assert.deepEqual(
      shown.map((b) => b.id),
      ['c', 'b', 'a'],
    )
    assert.deepEqual(
      shown.map((b) => b.mark),
      [undefined, 'mark-b', 'mark-a'],
    )
    assert.ok(shown[0].top < shown[1].top && shown[1].top < shown[2].top, 'the oldest stays lowest')
    const gap = await page.evaluate(() => {
      const last = document.querySelector('[data-id="a"]').getBoundingClientRect()
      return { container: document.getElementById('tracks-container').className, below: innerHeight - last.bottom }
    })
    assert.deepEqual(gap, { container: 'stack-up', below: 0 })
    await screenshot(page, 'stack-up')
  })

  test('repeated identifiers in one update leave no orphan box', async () => {
    await freshPage({ animationDuration: 100 })
    await play(server, page, [track('a'), track('a', { title: 'Second a' }), track('b'), track('a')], { boxesAfter: 2 })
    const shown = await boxes(page)
    assert.deepEqual(
      shown.map((b) => [b.id, b.title]),
      [
        ['a', 'Title a'],
        ['b', 'Title b'],
      ],
    )
    await play(server, page, [], { boxesAfter: 0 })
  })

  test('a track that comes back while its old box is still leaving gets a box that can leave too', async () => {
    await freshPage({ animationDuration: 2000 })
    await play(server, page, [track('a')], { boxesAfter: 1 })
    await play(server, page, [])
    await play(server, page, [track('a', { title: 'Back again' })], { boxesAfter: 2 })
    await play(server, page, [track('b')])
    await waitUntil(async () => {
      const shown = await boxes(page)
      return shown.length === 1 && shown[0].id === 'b'
    }, 'only b to remain')
  })

  test('message texts are shown as text, never as markup', async () => {
    await freshPage({ animation: 'none' })
    const hostile = '<img src=x onerror="window.pwned=1"><b>bold</b> & "quoted" \'single\''
    await server.broadcast('DECKS_CONFIG', { decks: [{ id: 'd', name: hostile, type: 'software', image: svgDataUrl('#fff') }] })
    await play(server, page, [track('<i>id</i>"]', { title: hostile, artist: `${hostile} artist`, deckName: hostile })], { boxesAfter: 1 })
    const seen = await page.evaluate(() => {
      const box = document.querySelector('.track')
      return {
        id: box.dataset.id,
        title: box.querySelector('.track-title').textContent,
        artist: box.querySelector('.track-artist').textContent,
        badge: box.querySelector('.deck-badge-name').textContent,
        elementsInTexts: box.querySelectorAll('.track-text *:not(.track-title):not(.track-artist), .deck-badge-name *').length,
        images: box.querySelectorAll('img').length,
        pwned: window.pwned,
      }
    })
    assert.deepEqual(seen, {
      id: '<i>id</i>"]',
      title: hostile,
      artist: `${hostile} artist`,
      badge: hostile,
      elementsInTexts: 0,
      images: 0,
      pwned: undefined,
    })
    // The identifier is found again by walking, not by a selector built from it.
    await play(server, page, [], { boxesAfter: 0 })
    await play(server, page, [track('x', { title: 'Ünïcødé ♫ 音楽 & <tags>' })], { boxesAfter: 1 })
    await screenshot(page, 'texts-as-text')
  })

  test('pictures: only allowed addresses are shown, and hidden when switched off', async () => {
    await freshPage({ animation: 'none', showDeckBadge: false, showQrCode: false })
    const cases = [
      { image: svgDataUrl('#0a0'), shown: true },
      { image: 'https://pictures.example/cover.png', shown: true },
      { image: 'http://127.0.0.1:1/cover.png', shown: true },
      { image: 'javascript:alert(1)', shown: false },
      { image: 'data:text/html,<b>x</b>', shown: false },
      { image: '/relative/cover.png', shown: false },
      { image: 'HTTPS://upper.example/x.png', shown: false },
      { image: '', shown: false },
      { image: undefined, shown: false },
    ]
    await play(
      server,
      page,
      cases.map((c, i) => track(`p${i}`, { image: c.image })),
      { boxesAfter: cases.length },
    )
    const sources = await page.evaluate(() =>
      [...document.querySelectorAll('.track')].map((b) => b.querySelector('.track-element.image img')?.getAttribute('src') ?? null),
    )
    cases.forEach((c, i) => assert.equal(sources[i], c.shown ? c.image : null, `image ${c.image}`))
    const alt = await page.evaluate(() => document.querySelector('.track-element.image img').getAttribute('alt'))
    assert.equal(alt, '')

    await configure(server, page, { animation: 'none', showImage: false, showDeckBadge: false, showQrCode: false })
    await play(server, page, [], { boxesAfter: 0 })
    await play(server, page, [track('q', { image: svgDataUrl('#0a0'), qrCodeUrl: 'https://x.example' })], { boxesAfter: 1 })
    assert.equal(await page.evaluate(() => document.querySelector('.track-elements').children.length), 0)
  })

  test("the QR code is drawn by the page's own server, for the link encoded, and reads back as the link", async () => {
    const asked = browser.outsideRequests.length
    await freshPage({ animation: 'none', elementSize: 120 })
    const link = 'https://tracks.example/play?id=7&from=overlay #top ü'
    await play(server, page, [track('qr', { qrCodeUrl: link })], { boxesAfter: 1 })
    const img = await page.evaluate(() => {
      const image = document.querySelector('.track-element.qr-code img')
      return { src: image.getAttribute('src'), alt: image.alt }
    })
    assert.deepEqual(img, { src: `/v1/create-qr-code/?size=200x200&data=${encodeURIComponent(link)}`, alt: 'QR' })
    assert.deepEqual(browser.outsideRequests.slice(asked), [], 'the page asked beyond this machine')
    // Only the program's server draws the pictures; the stand-in serves the page's files alone.
    if (serverKind !== 'host') return
    await waitUntil(
      () => page.evaluate(() => document.querySelector('.track-element.qr-code img').naturalWidth === 200),
      'the QR picture to load',
    )
    // What the server sent, and what the scene shows of it, both read back as the link.
    const bytes = await page.evaluate(async (src) => [...new Uint8Array(await (await fetch(src)).arrayBuffer())], img.src)
    assert.equal(readQrCode(Buffer.from(bytes)), link)
    const shown = await page.locator('.track-element.qr-code img').screenshot()
    await screenshot(page, 'qr-code')
    assert.equal(readQrCode(shown), link)
  })

  test('deck pictures: DECKS_CONFIG refreshes the badges of the boxes shown', async () => {
    await freshPage({ animation: 'none', showImage: false, showQrCode: false })
    await play(server, page, [track('a', { deckName: 'Deck A' }), track('b', { deckName: 'Deck B' })], { boxesAfter: 2 })
    const badges = () =>
      page.evaluate(() =>
        [...document.querySelectorAll('.deck-badge')].map((badge) => ({
          icon: badge.querySelector('.deck-badge-icon')?.style.getPropertyValue('mask-image') ?? null,
          name: badge.querySelector('.deck-badge-name').textContent,
          children: badge.children.length,
        })),
      )
    assert.deepEqual(await badges(), [
      { icon: null, name: 'Deck A', children: 1 },
      { icon: null, name: 'Deck B', children: 1 },
    ])

    const pictureA = svgDataUrl('#ff0000')
    await server.broadcast('DECKS_CONFIG', {
      decks: [
        { id: '1', name: 'Deck A', type: 'vinyl', image: svgDataUrl('#000') },
        { id: '2', name: 'Deck A', type: 'vinyl', image: pictureA },
        { id: '3', name: 'Deck B', type: 'cd', image: 'javascript:alert(1)' },
      ],
    })
    await waitUntil(async () => (await badges())[0].icon !== null, 'the badge icon')
    const seen = await badges()
    assert.equal(seen[0].icon, `url("${pictureA}")`, 'the later deck of the same name wins')
    assert.deepEqual(seen[1], { icon: null, name: 'Deck B', children: 1 })
    await screenshot(page, 'deck-badges')

    // A new list replaces the old one entirely.
    await server.broadcast('DECKS_CONFIG', { decks: [] })
    await waitUntil(async () => (await badges())[0].icon === null, 'the icon to go')
  })

  test('a track that stays shows each field corrected, in the same box, the others untouched', async () => {
    await freshPage({ animation: 'fade', animationDuration: 200 })
    const deckPicture = svgDataUrl('#00ff00')
    await server.broadcast('DECKS_CONFIG', {
      decks: [
        { id: 'd1', name: 'Deck A', type: 'vinyl', image: deckPicture },
        { id: 'd2', name: 'Deck B', type: 'cd', image: deckPicture },
      ],
    })
    const first = { image: svgDataUrl('#ff0000'), qrCodeUrl: 'https://music.example/one', deckName: 'Deck A' }
    await play(server, page, [track('a', first)], { boxesAfter: 1 })
    await waitUntil(async () => (await boxes(page))[0].className === 'track', 'a to settle')
    // What the box shows, each part marked so that a part made again is told from one kept.
    const parts = () =>
      page.evaluate(() => {
        const box = document.querySelector('#tracks-container .track')
        const part = (css) => box.querySelector(css)
        return {
          box: box.testMark ?? null,
          className: box.className,
          title: part('.track-title').textContent,
          artist: part('.track-artist').textContent,
          image: part('.image img')?.getAttribute('src') ?? null,
          deck: part('.deck-badge-name')?.textContent ?? null,
          deckIcon: Boolean(part('.deck-badge-icon')),
          qr: part('.qr-code img')?.getAttribute('src') ?? null,
          kept: ['.image', '.deck-badge', '.qr-code'].filter((css) => part(css)?.testMark === 'kept'),
        }
      })
    const mark = () =>
      page.evaluate(() => {
        const box = document.querySelector('#tracks-container .track')
        box.testMark = 'box'
        for (const part of box.querySelectorAll('.track-element')) part.testMark = 'kept'
      })
    const qrOf = (link) => `/v1/create-qr-code/?size=200x200&data=${encodeURIComponent(link)}`
    const cases = [
      ['title', { title: 'Corrected title' }, { title: 'Corrected title' }, ['.image', '.deck-badge', '.qr-code']],
      ['artist', { artist: 'Corrected artist' }, { artist: 'Corrected artist' }, ['.image', '.deck-badge', '.qr-code']],
      ['picture', { image: svgDataUrl('#0000ff') }, { image: svgDataUrl('#0000ff') }, ['.deck-badge', '.qr-code']],
      ['picture removed', { image: undefined }, { image: null }, ['.deck-badge', '.qr-code']],
      ['link', { qrCodeUrl: 'https://music.example/two' }, { qr: qrOf('https://music.example/two') }, ['.image', '.deck-badge']],
      ['deck', { deckName: 'Deck B' }, { deck: 'Deck B', deckIcon: true }, ['.image', '.qr-code']],
    ]
    for (const [what, change, shows, kept] of cases) {
      await play(server, page, [track('a', first)])
      await waitUntil(
        async () => (await parts(page)).title === 'Title a' && (await parts(page)).deck === 'Deck A',
        `${what}: back to the first`,
      )
      await mark()
      const before = await parts()
      const changed = { ...first, ...change }
      await play(server, page, [track('a', changed)])
      const expected = { ...before, ...shows, kept: kept.filter((css) => css !== '.image' || changed.image) }
      await waitUntil(async () => JSON.stringify(await parts()) === JSON.stringify(expected), `${what}: ${JSON.stringify(expected)}`)
    }
  })

  test('a deck renamed keeps its picture on the badges shown, before the playing list names it anew', async () => {
    await freshPage({ animation: 'none' })
    const picture = svgDataUrl('#ff0000')
    const decks = (name) => ({
      decks: [
        { id: 'd1', name, type: 'vinyl', image: picture },
        { id: 'd2', name: 'Other', type: 'cd', image: null },
      ],
    })
    await server.broadcast('DECKS_CONFIG', decks('Technics'))
    await play(server, page, [track('a', { deckName: 'Technics' }), track('b', { deckName: 'Other' })], { boxesAfter: 2 })
    const badges = () =>
      page.evaluate(() =>
        [...document.querySelectorAll('.deck-badge')].map((badge) => [
          badge.querySelector('.deck-badge-name').textContent,
          badge.querySelector('.deck-badge-icon') !== null,
        ]),
      )
    await waitUntil(async () => (await badges())[0][1], 'the icon')
    // Every badge state between the messages, as drawn.
    await page.evaluate(() => {
      window.badgeStates = []
      new MutationObserver(() => {
        const badge = document.querySelector('.deck-badge')
        window.badgeStates.push([badge.querySelector('.deck-badge-name').textContent, badge.querySelector('.deck-badge-icon') !== null])
      }).observe(document.getElementById('tracks-container'), { childList: true, subtree: true, characterData: true })
    })
    await server.broadcast('DECKS_CONFIG', decks('Technics SL'))
    await waitUntil(async () => (await badges())[0][0] === 'Technics SL', 'the new name')
    assert.deepEqual(await badges(), [
      ['Technics SL', true],
      ['Other', false],
    ])
    await play(server, page, [track('a', { deckName: 'Technics SL' }), track('b', { deckName: 'Other' })])
    await server.broadcast('DECKS_CONFIG', { decks: [] })
    await waitUntil(async () => !(await badges())[0][1], 'the icon to go with the decks')
    const states = await page.evaluate(() => window.badgeStates)
    assert.ok(
      states.slice(0, -1).every(([, icon]) => icon),
      `the badge lost its picture on the way: ${JSON.stringify(states)}`,
    )
  })

  test('a deck picture address cannot break out of its url()', async () => {
    await freshPage({ animation: 'none' })
    const crafted = 'https://pictures.example/a.svg") , url("https://other.example/b.svg'
    await server.broadcast('DECKS_CONFIG', { decks: [{ id: '1', name: 'Deck A', type: 'vinyl', image: crafted }] })
    await play(server, page, [track('a')], { boxesAfter: 1 })
    const mask = await page.evaluate(() => getComputedStyle(document.querySelector('.deck-badge-icon')).maskImage)
    // One layer whose address holds the whole text, its quote encoded.
    assert.match(mask, /^url\("https:\/\/pictures\.example\/a\.svg[^"]*other\.example\/b\.svg"\)$/)
  })

  test('elementsPosition "left": the elements sit left of the text, the picture nearest to it', async () => {
    await freshPage({ animation: 'none', elementsPosition: 'left' })
    await server.broadcast('DECKS_CONFIG', { decks: [{ id: '1', name: 'Deck A', type: 'vinyl', image: svgDataUrl('#fff') }] })
    await play(server, page, [track('l', { image: svgDataUrl('#08f'), qrCodeUrl: 'https://x.example/l' })], { boxesAfter: 1 })
    const x = await page.evaluate(() => {
      const left = (selector) => Math.round(document.querySelector(selector).getBoundingClientRect().left)
      return {
        className: document.querySelector('.track').className,
        qr: left('.qr-code'),
        badge: left('.deck-badge'),
        image: left('.track-element.image'),
        text: left('.track-text'),
      }
    })
    assert.equal(x.className, 'track elements-left')
    assert.ok(x.qr < x.badge && x.badge < x.image && x.image < x.text, JSON.stringify(x))
    await screenshot(page, 'elements-left')
  })

  test('long titles and artists are cut with an ellipsis on one line', async () => {
    await freshPage({ animation: 'none' })
    const long = 'A title far too long to fit on one line of the overlay, '.repeat(4)
    await play(server, page, [track('long', { title: long, artist: long })], { boxesAfter: 1 })
    await screenshot(page, 'long-titles')
    const seen = await page.evaluate(() => {
      const line = (selector) => {
        const el = document.querySelector(selector)
        const style = getComputedStyle(el)
        return {
          cut: el.scrollWidth > el.clientWidth,
          ellipsis: style.textOverflow,
          oneLine: el.getClientRects().length === 1 && el.clientHeight < 40,
        }
      }
      return {
        title: line('.track-title'),
        artist: line('.track-artist'),
        inside: document.querySelector('.track').getBoundingClientRect().right <= innerWidth,
      }
    })
    assert.deepEqual(seen, {
      title: { cut: true, ellipsis: 'ellipsis', oneLine: true },
      artist: { cut: true, ellipsis: 'ellipsis', oneLine: true },
      inside: true,
    })
    await screenshot(page, 'long-titles')
  })

  test(
    'broken messages are reported and the page goes on',
    { skip: serverKind === 'host' && 'only a stand-in sends broken messages' },
    async () => {
      await freshPage({ animation: 'none' })
      const broken = [
        'not json',
        '{"type":"PLAYING_UPDATE","payload":{}}',
        '{"type":"PLAYING_UPDATE","payload":{"tracks":[null]}}',
        '{"type":"CONFIG_UPDATE"}',
        '{"type":"CONFIG_UPDATE","payload":null}',
        '{"type":"DECKS_CONFIG","payload":null}',
        '{"type":"DECKS_CONFIG","payload":{"decks":{"name":"x"}}}',
      ]
      const ignored = [
        '{"type":"RECORDING_STATUS","payload":{"is_recording":true}}',
        '{"type":"SAVE_RESULT","payload":{"success":true,"message":null}}',
        '{}',
      ]
      for (const text of [...broken, ...ignored]) server.sendRaw(text)
      await play(server, page, [track('after')], { boxesAfter: 1 })
      assert.equal(page.consoleLines.filter((l) => l.startsWith('Failed to parse message:')).length, broken.length)
      // A DECKS_CONFIG without decks simply empties the pictures.
      server.sendRaw('{"type":"DECKS_CONFIG","payload":{}}')
      await play(server, page, [], { boxesAfter: 0 })
      assert.equal(page.consoleLines.filter((l) => l.startsWith('Failed to parse message:')).length, broken.length)
    },
  )
})

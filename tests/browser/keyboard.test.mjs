// The main window by keyboard alone: Tab walks through every row of the track list and out of it,
// Space and Enter work the row's controls, every dialog holds the focus while it is open, closes
// with Escape as its Cancel or Close does, and gives the focus back to the control that opened it.
import assert from 'node:assert/strict'
import { describe, test } from 'node:test'

import { WAIT, animationsSettled, fridaySet, recoverable, sampleTrack as track, useHarness, withApp } from '../lib/browser_suite.mjs'
import { defaultConfig } from '../lib/fake_shell.mjs'

const harness = useHarness()

// Twelve tracks: more than the window shows, so that rows are drawn as the focus moves down.
function longSet() {
  const tracks = Array.from({ length: 12 }, (_, i) =>
    track(`t-${i + 1}`, `Track ${i + 1}`, `Artist ${i + 1}`, i % 2 ? 'deck-2' : 'deck-1', i + 1),
  )
  tracks[0].trackUrl = 'https://example.com/music/one'
  tracks[0].imageUrl =
    'data:image/svg+xml;base64,' + Buffer.from('<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"/>').toString('base64')
  tracks[0].playHistory = [{ startedAt: '2026-03-01T20:01:00.000Z', endedAt: '2026-03-01T20:05:30.000Z' }]
  return fridaySet(tracks, { recordingStartTime: Date.UTC(2026, 2, 1, 20, 0, 0), recordingEndTime: Date.UTC(2026, 2, 1, 20, 10, 0) })
}

// Opens the window with the long set loaded.
async function openSet(extra = {}) {
  const config = { ...(await defaultConfig()), language: 'en', recentPlaylists: ['/music/long.json'] }
  const app = await harness.open({
    width: 1200,
    height: 800,
    shell: { config, files: { '/music/long.json': JSON.stringify(longSet()) }, ...extra },
  })
  await app.page.locator('[data-test="open"]').click(WAIT)
  await app.page.locator('[data-test="open-recent"]').click()
  await app.page.locator('.track-item').first().waitFor(WAIT)
  return app
}

// What has the focus: its data-test name, the title of its row, whether it is in the list or in
// the newest dialog.
function focused(page) {
  return page.evaluate(() => {
    const at = document.activeElement
    const dialogs = document.querySelectorAll('.modal')
    return {
      test: at?.getAttribute('data-test') ?? at?.tagName.toLowerCase() ?? null,
      row: at?.closest('.track-item')?.querySelector('[data-test="title"]')?.value ?? null,
      inList: at?.closest('.track-list') !== null,
      inDialog: dialogs.length > 0 && dialogs[dialogs.length - 1].contains(at),
    }
  })
}

describe('the track list by keyboard', () => {
  test('Tab reaches every row control in order and leaves the list; Space plays and stops', async () => {
    await withApp(await openSet(), async (app) => {
      const { page } = app
      await page.locator('[data-test="add-track"]').focus()
      const walked = []
      for (let press = 0; press < 200; press++) {
        await page.keyboard.press('Tab')
        const at = await focused(page)
        if (!at.inList) break
        walked.push(at)
      }
      assert.deepEqual(
        walked.slice(0, 7).map((at) => at.test),
        ['link-box', 'picture-box', 'title', 'artist', 'deck-box', 'play', 'delete'],
      )
      assert.deepEqual(
        walked.filter((at) => at.test === 'play').map((at) => at.row),
        Array.from({ length: 12 }, (_, i) => `Track ${i + 1}`),
      )
      assert.equal(walked.length, 12 * 7)

      // Back up into the list and play the last track by keyboard.
      await page.keyboard.press('Shift+Tab')
      assert.deepEqual(await focused(page), { test: 'delete', row: 'Track 12', inList: true, inDialog: false })
      await page.keyboard.press('Shift+Tab')
      await page.keyboard.press('Space')
      await page.locator('.track-item.playing').waitFor(WAIT)
      assert.equal(await page.locator('.track-item.playing [data-test="title"]').inputValue(), 'Track 12')
      await page.keyboard.press('Space')
      await page.locator('.track-item.playing').waitFor({ state: 'detached', ...WAIT })

      // Shift+Tab walks back up through every row, drawn again as they come, and out to Add track.
      let last
      for (let press = 0; press < 200; press++) {
        await page.keyboard.press('Shift+Tab')
        const at = await focused(page)
        if (!at.inList) {
          assert.equal(at.test, 'add-track')
          break
        }
        last = at
      }
      assert.deepEqual(last, { test: 'link-box', row: 'Track 1', inList: true, inDialog: false })
    })
  })

  // Tab downwards and Shift+Tab upwards, in the list and in the summary during a replay: every
  // control the focus reaches is wholly in sight, below the pinned header and recording bar.
  test('the focus is never hidden under the pinned top, in the list or in the summary', async () => {
    await withApp(await openSet(), async (app) => {
      const { page } = app
      const hidden = []
      async function walk(from, key, inside) {
        await page.locator(from).focus()
        for (let press = 0; press < 120; press++) {
          await page.keyboard.press(key)
          await animationsSettled(page)
          const where = await page.evaluate((area) => {
            const at = document.activeElement
            if (at?.closest(area) == null) return null
            const box = at.getBoundingClientRect()
            const pinned = document.querySelector('[data-test="playlist-top"]').getBoundingClientRect().bottom
            const main = document.querySelector('.main-content').getBoundingClientRect().bottom
            const name = `${at.getAttribute('data-test') ?? at.className} of ${at.closest('.track-item')?.querySelector('[data-test="title"]').value ?? 'the summary'}`
            return box.top < pinned || box.bottom > main
              ? `${name}: ${Math.round(box.top)}-${Math.round(box.bottom)}, view ${Math.round(pinned)}-${Math.round(main)}`
              : ''
          }, inside)
          if (where === null) return
          if (where !== '') hidden.push(where)
        }
      }
      await walk('[data-test="add-track"]', 'Tab', '.track-list')
      await walk('.track-list [data-test="delete"] >> nth=-1', 'Shift+Tab', '.track-list')
      await page.locator('[data-test="summary"]').click()
      await page.locator('.btn-replay').click()
      await walk('.btn-stop-replay', 'Shift+Tab', '.summary-section')
      await walk('.zoom-btn >> nth=0', 'Tab', '.summary-section')
      assert.deepEqual(hidden, [])
    })
  })

  test('Start and Stop, confirmed or not, hand the focus to the button that took their place', async () => {
    await withApp(await openSet(), async (app) => {
      const { page } = app
      await page.locator('[data-test="start"]').focus()
      await page.keyboard.press('Enter')
      await page.locator('[data-test="start-anyway"]').focus()
      await page.keyboard.press('Enter')
      await page.locator('.clock.running').waitFor(WAIT)
      await page.waitForFunction(() => document.activeElement?.getAttribute('data-test') === 'stop', null, WAIT)
      await page.keyboard.press('Enter')
      await page.locator('[data-test="confirm-stop"]').focus()
      await page.keyboard.press('Enter')
      await page.locator('.clock.running').waitFor({ state: 'detached', ...WAIT })
      await page.waitForFunction(() => document.activeElement?.getAttribute('data-test') === 'start', null, WAIT)
      // Nothing was played in that recording: Start starts at once, without a question.
      await page.keyboard.press('Enter')
      await page.locator('.clock.running').waitFor(WAIT)
      await page.waitForFunction(() => document.activeElement?.getAttribute('data-test') === 'stop', null, WAIT)
    })
  })

  test('Replay, Stop replay and a confirmed Delete hand the focus to the control that took their place', async () => {
    await withApp(await openSet(), async (app) => {
      const { page } = app
      const focusedIs = (css) => page.waitForFunction((selector) => document.activeElement?.matches(selector), css, WAIT)

      // In the summary Replay and Stop take each other's place; in the bar Stop replay leaves the
      // summary toggle beside it.
      await page.locator('[data-test="summary"]').click()
      await page.locator('.btn-replay').focus()
      await page.keyboard.press('Enter')
      await focusedIs('.btn-stop-replay')
      await page.keyboard.press('Enter')
      await focusedIs('.btn-replay')
      await page.keyboard.press('Enter')
      await focusedIs('.btn-stop-replay')
      await page.locator('[data-test="summary"]').click()
      await page.locator('[data-test="stop-replay"]').focus()
      await page.keyboard.press('Enter')
      await focusedIs('[data-test="summary"]')

      // A deleted row gives way to the next one, on its own delete button; the last row to the list.
      const deleteRow = async (title) => {
        await page
          .locator('.track-item')
          .filter({ has: page.locator(`[data-test="title"][value="${title}"]`) })
          .locator('[data-test="delete"]')
          .focus()
        await page.keyboard.press('Enter')
        await page.locator('[data-test="confirm-delete"]').focus()
        await page.keyboard.press('Enter')
        await page.locator('.confirm-modal').waitFor({ state: 'detached', ...WAIT })
      }
      await deleteRow('Track 2')
      await focusedIs('.track-item [data-test="delete"]')
      assert.deepEqual(await focused(page), { test: 'delete', row: 'Track 3', inList: true, inDialog: false })
      // Enter works at once on the control that has the focus.
      await page.keyboard.press('Enter')
      await page.locator('.confirm-modal').waitFor(WAIT)
      await page.keyboard.press('Escape')
      await page.locator('.main-content').evaluate((el) => el.scrollTo(0, el.scrollHeight))
      await deleteRow('Track 12')
      await focusedIs('[data-test="tracks-section"]')
    })
  })

  test('Add track in a list longer than the window shows the new row, puts the focus in its title and says so', async () => {
    await withApp(await openSet(), async (app) => {
      const { page } = app
      for (const count of [13, 14]) {
        await page.locator('[data-test="add-track"]').focus()
        await page.keyboard.press('Enter')
        await page.waitForFunction(
          () => document.activeElement?.matches('.track-item [data-test="title"]') && document.activeElement.value === '',
          null,
          WAIT,
        )
        await page
          .locator('[data-test="announcer"]')
          .filter({ hasText: `Added Untitled track ${count}` })
          .waitFor(WAIT)
        const place = await page.evaluate(() => {
          const row = document.activeElement.closest('.track-item').getBoundingClientRect()
          const pinned = document.querySelector('[data-test="playlist-top"]').getBoundingClientRect().bottom
          const main = document.querySelector('.main-content').getBoundingClientRect().bottom
          return {
            inView: row.top >= pinned && row.bottom <= main,
            last: document.activeElement.closest('.track-item') === [...document.querySelectorAll('.track-item')].at(-1),
          }
        })
        assert.deepEqual(place, { inView: true, last: true }, `new row ${count}`)
        // The DJ types on: the title goes to the new track.
        await page.keyboard.type(`New ${count}`)
        await page.locator(`.track-item [data-test="title"][value="New ${count}"]`).waitFor({ state: 'attached', ...WAIT })
      }
    })
  })

  test('Enter and Space on the row boxes open their dialogs; a deck is chosen by keyboard', async () => {
    await withApp(await openSet(), async (app) => {
      const { page } = app
      const row = page.locator('.track-item').nth(1)
      await row.locator('[data-test="deck-box"]').focus()
      await page.keyboard.press('Enter')
      await page.locator('.deck-dialog').waitFor(WAIT)
      assert.equal(
        await page
          .locator('.deck-dialog')
          .getAttribute('aria-labelledby')
          .then((id) => page.locator(`#${id}`).textContent()),
        'Deck',
      )
      await page.locator('.deck-dialog [data-test="deck-deck-1"]').focus()
      await page.keyboard.press('Space')
      await page.locator('.deck-dialog').waitFor({ state: 'detached', ...WAIT })
      assert.equal(await row.locator('[data-test="deck-name"]').textContent(), 'Vinyl 1')
      assert.equal((await focused(page)).test, 'deck-box')
    })
  })
})

// Each dialog: how it is opened by keyboard, the control it opens on (the choice that loses
// nothing), what is marked as the one Enter presses when it is opened with the pointer (`marks`,
// else `lands` itself; null: Enter presses nothing there), and what must hold once Escape has
// closed it.
const DIALOGS = [
  { name: 'Open', opener: '[data-test="open"]', dialog: '.open-dialog', lands: '[data-test="close"]' },
  {
    name: 'the link',
    opener: '.track-item >> nth=0 >> [data-test="link-box"]',
    dialog: '.link-dialog',
    lands: '[data-test="link-input"]',
    marks: '[data-test="save-link"]',
  },
  {
    name: 'the picture',
    opener: '.track-item >> nth=0 >> [data-test="picture-box"]',
    dialog: '.picture-dialog',
    lands: '[data-test="picture-file"]',
    marks: '.file-drop',
  },
  // The second track's deck is not the first tile: Enter on the first would move the track.
  { name: 'the deck', opener: '.track-item >> nth=1 >> [data-test="deck-box"]', dialog: '.deck-dialog', lands: '.deck-tile.selected' },
  {
    name: 'deleting a track',
    opener: '.track-item >> nth=0 >> [data-test="delete"]',
    dialog: '.confirm-modal',
    lands: '[data-test="cancel-delete"]',
    after: async (page) => assert.equal(await page.locator('.track-item [data-test="title"]').first().inputValue(), 'Track 1'),
  },
  { name: 'About', opener: '[data-test="about"]', dialog: '.about-dialog', lands: '[data-test="close"]' },
  {
    name: 'New over unsaved changes',
    before: (page) => page.locator('#mix-name').fill('Friday set (edited)'),
    opener: '[data-test="new"]',
    dialog: '.confirm-dialog',
    lands: '[data-action="cancel"]',
    after: async (page) => assert.equal(await page.locator('#mix-name').inputValue(), 'Friday set (edited)'),
  },
  {
    name: 'starting a recording',
    opener: '[data-test="start"]',
    dialog: '.confirm-modal',
    lands: '[data-test="cancel-start"]',
    after: async (page) => assert.equal(await page.locator('[data-test="stop"]').count(), 0),
  },
  {
    name: 'stopping a recording',
    before: async (page) => {
      await page.locator('[data-test="start"]').click()
      await page.locator('[data-test="start-anyway"]').click()
    },
    opener: '[data-test="stop"]',
    dialog: '.confirm-modal',
    lands: '[data-test="cancel-stop"]',
    after: async (page) => {
      assert.equal(await page.locator('.clock.running').count(), 1)
      assert.equal(await page.locator('[data-test="stop"]').count(), 1)
    },
  },
  {
    name: 'a play in the summary',
    before: (page) => page.locator('[data-test="summary"]').click(),
    opener: '.track-segment-clickable >> nth=0',
    dialog: '.edit-dialog',
    lands: '[data-time="start"] [data-field="minutes"]',
    marks: '[data-action="save"]',
  },
  {
    name: 'the intro in the summary',
    before: (page) => page.locator('[data-test="summary"]').click(),
    opener: '.intro-outro-segment >> nth=0',
    dialog: '.edit-dialog',
    lands: '[data-field="minutes"]',
    marks: '[data-action="save"]',
  },
]

// Dialogs opened from inside another one, for the test of where the focus lands.
const INNER_DIALOGS = [
  {
    name: 'the list of recent sets',
    before: async (page) => {
      await page.locator('[data-test="open"]').click()
      await page.locator('[data-test="show-recent"]').click()
    },
    dialog: '.recent-dialog',
    lands: '[data-test="close"]',
  },
  {
    name: 'deleting a picture',
    before: async (page) => {
      await page.locator('.track-item').first().locator('[data-test="picture-box"]').click()
      await page.locator('[data-test="remove-picture"]').click()
    },
    dialog: '.confirm-modal',
    lands: '[data-test="cancel-delete-picture"]',
  },
]

// What one Enter must not touch: the rows (title, deck, link, picture, playing), the recording, and
// the commands that open, delete or leave the window.
async function whatThereIs(page, shell) {
  const rows = await page.evaluate(() =>
    [...document.querySelectorAll('.track-item')].map((row) => [
      row.querySelector('[data-test="title"]').value,
      row.querySelector('[data-test="deck-name"]').textContent,
      row.querySelector('[data-test="qr"]') !== null,
      row.querySelector('[data-test="picture"]') !== null,
      row.classList.contains('playing'),
    ]),
  )
  const consequential = ['load_playlist', 'delete_autosave', 'open_url', 'dialog_open', 'dialog_save', 'save_playlist']
  return {
    rows,
    recording: await page.locator('.clock.running').count(),
    calls: shell.calls.map((call) => call.name).filter((name) => consequential.includes(name)),
  }
}

// The controls of the newest dialog drawn with a ring, and those `selector` names there; by their
// data-test name, else their class. A field shows its own ring where the typing goes.
function ringsIn(page, dialog, selector) {
  return page
    .locator(dialog)
    .last()
    .evaluate((modal, wanted) => {
      const name = (element) => element.getAttribute('data-test') ?? element.className
      const ringed = [...modal.querySelectorAll(':not(input)')].filter((element) => {
        const style = getComputedStyle(element)
        return style.outlineStyle !== 'none' && Number.parseFloat(style.outlineWidth) > 0
      })
      return { ringed: ringed.map(name), expected: wanted === null ? [] : [modal.querySelector(wanted)].map(name) }
    }, selector)
}

// The focused element, for a failure message.
function describeFocus(page) {
  return page.evaluate(() => {
    const at = document.activeElement
    return at === null ? 'nothing' : `${at.tagName.toLowerCase()} "${at.getAttribute('data-test') ?? at.textContent.trim()}"`
  })
}

// Tab and Shift+Tab, twice round the dialog's controls: the focus never leaves it.
async function assertFocusHeld(page, dialog) {
  const stops = await page
    .locator(dialog)
    .evaluate((modal) => modal.querySelectorAll('a[href], button:not(:disabled), input:not(:disabled), select, [tabindex="0"]').length)
  for (const key of ['Tab', 'Shift+Tab']) {
    for (let press = 0; press < 2 * stops + 1; press++) {
      await page.keyboard.press(key)
      assert.equal((await focused(page)).inDialog, true, `${key} #${press + 1} left the dialog`)
    }
  }
}

describe('dialogs by keyboard', () => {
  for (const { name, before, opener, dialog, after } of DIALOGS) {
    test(`${name}: the focus moves in, stays in, Escape closes and the focus comes back`, async () => {
      await withApp(await openSet(), async (app) => {
        const { page } = app
        await before?.(page)
        const control = page.locator(opener)
        await control.focus()
        await page.keyboard.press('Enter')
        await page.locator(dialog).waitFor(WAIT)
        assert.equal((await focused(page)).inDialog, true)
        assert.notEqual(
          await page.locator(dialog).evaluate((modal) => modal.getAttribute('aria-labelledby') ?? modal.getAttribute('aria-label')),
          null,
        )
        await assertFocusHeld(page, dialog)
        await page.keyboard.press('Escape')
        await page.locator(dialog).waitFor({ state: 'detached', ...WAIT })
        assert.equal(await control.evaluate((element) => element === document.activeElement), true)
        await after?.(page)
      })
    })
  }

  for (const { name, before, opener, dialog, lands, marks = lands } of [...DIALOGS, ...INNER_DIALOGS]) {
    test(`${name}: opens on the choice that loses nothing, marked as Enter's even under the pointer, and Enter at once keeps everything`, async () => {
      await withApp(
        await openSet({
          config: { ...(await defaultConfig()), language: 'en', recentPlaylists: ['/music/long.json', '/music/other.json'] },
        }),
        async (app) => {
          const { page } = app
          await before?.(page)
          if (opener !== undefined) await page.locator(opener).click()
          await page.locator(dialog).last().waitFor(WAIT)
          const expected = await page.locator(dialog).last().locator(lands).first().elementHandle()
          assert.equal(
            await expected.evaluate((element) => element === document.activeElement),
            true,
            `${await describeFocus(page)} has the focus`,
          )
          const { ringed, expected: marked } = await ringsIn(page, dialog, marks)
          assert.deepEqual(ringed, marked)
          const was = await whatThereIs(page, app.shell)
          await page.keyboard.press('Enter')
          await animationsSettled(page)
          assert.deepEqual(await whatThereIs(page, app.shell), was)
        },
      )
    })
  }

  test('the picture dialog and its confirmation: Escape closes the newest only, each gives the focus back', async () => {
    await withApp(await openSet(), async (app) => {
      const { page } = app
      const box = page.locator('.track-item').first().locator('[data-test="picture-box"]')
      await box.focus()
      await page.keyboard.press('Space')
      await page.locator('[data-test="remove-picture"]').focus()
      await page.keyboard.press('Enter')
      await page.locator('.confirm-modal').waitFor(WAIT)
      await assertFocusHeld(page, '.confirm-modal')
      await page.keyboard.press('Escape')
      await page.locator('.confirm-modal').waitFor({ state: 'detached', ...WAIT })
      assert.equal((await focused(page)).test, 'remove-picture')
      await page.keyboard.press('Escape')
      await page.locator('.picture-dialog').waitFor({ state: 'detached', ...WAIT })
      assert.equal(await box.evaluate((element) => element === document.activeElement), true)
      assert.notEqual(await page.locator('.track-item').first().locator('[data-test="picture"]').count(), 0)
    })
  })

  test('Open: the options work by keyboard; the list of recent sets gives the focus back to Open', async () => {
    await withApp(
      await openSet({ config: { ...(await defaultConfig()), language: 'en', recentPlaylists: ['/music/long.json', '/music/other.json'] } }),
      async (app) => {
        const { page } = app
        app.shell.dialogs.open.push(null)
        await page.locator('[data-test="open"]').focus()
        await page.keyboard.press('Enter')
        await page.locator('[data-test="open-computer"]').focus()
        await page.keyboard.press('Enter')
        await app.shell.waitForCall('dialog_open')
        await page.locator('.open-dialog').waitFor({ state: 'detached', ...WAIT })

        await page.locator('[data-test="open"]').focus()
        await page.keyboard.press('Enter')
        await page.locator('[data-test="show-recent"]').focus()
        await page.keyboard.press('Enter')
        await page.locator('.recent-dialog').waitFor(WAIT)
        assert.equal((await focused(page)).inDialog, true)
        await page.keyboard.press('Escape')
        await page.locator('.recent-dialog').waitFor({ state: 'detached', ...WAIT })
        assert.equal((await focused(page)).test, 'open')
      },
    )
  })

  // New and every open from a file: Enter and Escape keep the unsaved set, the other choice
  // (Tab, then Enter) lets the new one take its place.
  test('unsaved changes: New and each open ask first; Enter and Escape keep the set, the other choice replaces it', async () => {
    const other = fridaySet([track('o-1', 'Other one', 'Someone', 'deck-1', 1)], { name: 'Other set' })
    const config = { ...(await defaultConfig()), language: 'en', recentPlaylists: ['/music/long.json', '/music/other.json'] }
    const files = { '/music/long.json': JSON.stringify(longSet()), '/music/other.json': JSON.stringify(other) }
    await withApp(await openSet({ config, files }), async (app) => {
      const { page, shell } = app
      const question = page.locator('.confirm-dialog')
      const mix = page.locator('#mix-name')
      const ways = [
        ['New', '', 'Discard 12 tracks and the recording', () => page.locator('[data-test="new"]').click()],
        [
          'the most recent file',
          'Friday set',
          'Discard the changes',
          async () => {
            await page.locator('[data-test="open"]').click()
            await page.locator('[data-test="open-recent"]').click()
          },
        ],
        [
          'a recent file',
          'Other set',
          'Discard 12 tracks and the recording',
          async () => {
            await page.locator('[data-test="open"]').click()
            await page.locator('[data-test="show-recent"]').click()
            await page.locator('[data-test="recent-row"] button').nth(1).click()
          },
        ],
        [
          'a file chosen',
          'Other set',
          'Discard 1 track',
          async () => {
            shell.dialogs.open.push('/music/other.json')
            await page.locator('[data-test="open"]').click()
            await page.locator('[data-test="open-computer"]').click()
          },
        ],
      ]
      for (const [name, replacedBy, discard, replace] of ways) {
        await mix.fill('Edited')
        const rows = await page.locator('.track-item').count()
        for (const key of ['Enter', 'Escape']) {
          await replace()
          await question.waitFor(WAIT)
          assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('data-action')), 'cancel', name)
          assert.equal(await question.locator('[data-action="delete"]').textContent(), discard, name)
          await page.keyboard.press(key)
          await question.waitFor({ state: 'detached', ...WAIT })
          assert.deepEqual([await mix.inputValue(), await page.locator('.track-item').count()], ['Edited', rows], `${name}, ${key}`)
          // The list of recent sets stays open for another choice.
          if ((await page.locator('.recent-dialog').count()) > 0) {
            await page.keyboard.press('Escape')
            await page.locator('.recent-dialog').waitFor({ state: 'detached', ...WAIT })
          }
        }
        await replace()
        await question.waitFor(WAIT)
        await page.keyboard.press('Tab')
        await page.keyboard.press('Enter')
        await question.waitFor({ state: 'detached', ...WAIT })
        await page.waitForFunction((expected) => document.querySelector('#mix-name').value === expected, replacedBy, WAIT)
        assert.equal(await page.locator('[data-test="dirty"]').count(), 0, name)
      }
    })
  })

  // Save is the summary editors' marked default: Enter in a field saves what was typed there,
  // and Enter on Cancel still cancels.
  test('the play editor: Enter on Cancel keeps the play, Enter in a field saves it', async () => {
    await withApp(await openSet(), async (app) => {
      const { page } = app
      await page.locator('[data-test="summary"]').click()
      const endSeconds = page.locator('.edit-dialog [data-time="end"] [data-field="seconds"]')
      const edit = async () => {
        await page.locator('.track-segment-clickable').first().click()
        await endSeconds.waitFor(WAIT)
        await endSeconds.fill('10')
      }
      await edit()
      await page.locator('.edit-dialog [data-action="cancel"]').focus()
      await page.keyboard.press('Enter')
      await page.locator('.edit-dialog').waitFor({ state: 'detached', ...WAIT })
      assert.equal(await page.locator('.track-segment-clickable .segment-end').first().textContent(), '5:30')
      await edit()
      await page.keyboard.press('Enter')
      await page.locator('.edit-dialog').waitFor({ state: 'detached', ...WAIT })
      assert.equal(await page.locator('.track-segment-clickable .segment-end').first().textContent(), '5:10')
    })
  })

  test('the recovery dialog opens on Recover: one Enter at start-up brings the set back', async () => {
    const autosave = recoverable(longSet())
    await withApp(await harness.open({ width: 1200, height: 800, shell: { autosave } }), async (app) => {
      const { page } = app
      await page.locator('.recovery-dialog').waitFor(WAIT)
      assert.equal((await focused(page)).test, 'recover', `${await describeFocus(page)} has the focus`)
      await page.keyboard.press('Enter')
      await page.locator('.recovery-dialog').waitFor({ state: 'detached', ...WAIT })
      assert.equal(await page.locator('#mix-name').inputValue(), 'Friday set')
      await page.locator('.track-item').first().waitFor(WAIT)
    })
  })

  test('the recovery dialog holds the focus and Escape discards nothing', async () => {
    const autosave = recoverable(longSet())
    await withApp(await harness.open({ width: 1200, height: 800, shell: { autosave } }), async (app) => {
      const { page } = app
      await page.locator('.recovery-dialog').waitFor(WAIT)
      await assertFocusHeld(page, '.recovery-dialog')
      await page.keyboard.press('Escape')
      assert.equal(await page.locator('.recovery-dialog').count(), 1)
      assert.deepEqual(app.shell.callsOf('delete_autosave'), [])
      await page.locator('.recovery-dialog [data-test="recover"]').focus()
      await page.keyboard.press('Enter')
      await page.locator('.recovery-dialog').waitFor({ state: 'detached', ...WAIT })
      await page.locator('.track-item').first().waitFor(WAIT)
    })
  })
})

describe('the setup view by keyboard', () => {
  test('a click on a label focuses its field; the language list works by keyboard', async () => {
    await withApp(
      await harness.open({ width: 1200, height: 800, path: '/setup', shell: { config: { ...(await defaultConfig()), language: 'en' } } }),
      async (app) => {
        const { page } = app
        await page.locator('.setup-view').waitFor(WAIT)
        await page.locator('label', { hasText: 'WebSocket port' }).click()
        assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('data-setting')), 'websocketPort')
        await page.locator('label', { hasText: 'Theme' }).click()
        assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('data-setting')), 'theme')

        await page.locator('.language-button').focus()
        await page.keyboard.press('Enter')
        await page.locator('.language-list').waitFor(WAIT)
        await page.keyboard.press('Escape')
        await page.locator('.language-list').waitFor({ state: 'detached', ...WAIT })
        assert.equal(await page.evaluate(() => document.activeElement?.classList.contains('language-button')), true)
        await page.keyboard.press('Enter')
        await page.locator('.language-list').waitFor(WAIT)
        for (let i = 0; i < 3; i++) await page.keyboard.press('Tab')
        assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('data-code')), 'es')
        await page.keyboard.press('Enter')
        await page.locator('.language-list').waitFor({ state: 'detached', ...WAIT })
        assert.equal(await page.locator('html').getAttribute('lang'), 'es')
        assert.equal(await page.evaluate(() => document.activeElement?.classList.contains('language-button')), true)
      },
    )
  })
})

describe('the focus ring', () => {
  for (const theme of ['dark', 'light']) {
    test(`shows on the controls reached by Tab in the ${theme} theme (pictures in tests/artifacts)`, async () => {
      const config = { ...(await defaultConfig()), theme, language: 'en', recentPlaylists: ['/music/long.json'] }
      await withApp(
        await harness.open({
          width: 1200,
          height: 800,
          colorScheme: theme,
          shell: { config, files: { '/music/long.json': JSON.stringify(longSet()) } },
        }),
        async (app) => {
          const { page } = app
          await page.locator('[data-test="open"]').click(WAIT)
          await page.locator('[data-test="open-recent"]').click()
          await page.locator('.track-item').first().waitFor(WAIT)
          // Buttons ease every property in, the ring too: it is measured once it has come.
          const ring = async () => {
            await animationsSettled(page)
            return page.evaluate(() => {
              const style = getComputedStyle(document.activeElement)
              return `${style.outlineStyle} ${style.outlineWidth}`
            })
          }
          for (const [name, selector] of [
            ['deck', '.track-item >> nth=0 >> [data-test="deck-box"]'],
            ['play', '.track-item >> nth=0 >> [data-test="play"]'],
            ['title', '.track-item >> nth=0 >> [data-test="title"]'],
            ['record', '[data-test="start"]'],
          ]) {
            // Focused from the previous control by Tab, as the ring shows for the keyboard only.
            await page.locator(selector).evaluate((element) => element.scrollIntoView({ block: 'center' }))
            await page.locator(selector).focus()
            await page.keyboard.press('Shift+Tab')
            await page.keyboard.press('Tab')
            assert.equal(await ring(), 'solid 2px', name)
            await app.screenshot(`focus-${name}-${theme}`)
          }
          await page.locator('.track-item >> nth=0 >> [data-test="link-box"]').focus()
          await page.keyboard.press('Enter')
          await page.locator('.link-dialog').waitFor(WAIT)
          await page.keyboard.press('Tab')
          await page.keyboard.press('Tab')
          assert.equal(await ring(), 'solid 2px', 'dialog button')
          await app.screenshot(`focus-dialog-${theme}`)
        },
      )
    })
  }
})

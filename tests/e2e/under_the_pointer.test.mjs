// What stands under the pointer in a long set in the window, where WebKit (unlike Chromium) keeps
// no row in place when something above it changes: the DJ holds the pointer still over a control,
// something happens (a second click on Add track, a visit to the summary, a notice, the mix's
// name typed, a remote reset), and a click at the same point, through the display's own input,
// reaches what was there before, and the stream shows that row's track.
// Binds the fixed overlay ports: never beside another test that does.
import assert from 'node:assert/strict'
import { mkdirSync, rmSync } from 'node:fs'
import path from 'node:path'
import { after, before, describe, test } from 'node:test'

import { RemoteClient, WindowPointer, driverSkip, programWithSet, recordedSet } from '../lib/e2e.mjs'
import { makeFolders } from '../lib/host.mjs'
import { A_MOMENT, assertStays, focusedRowPlaced, playButtonPoint, scrolledAtRest, underPoint } from '../lib/under_pointer.mjs'
import { pollUntil } from '../program/shell.mjs'

describe('what is under the pointer in the window', { skip: driverSkip }, () => {
  const folders = makeFolders()
  const run = programWithSet(folders, path.join(folders.root, 'sets', 'long.json'), recordedSet('Friday set', 70), { autoSaveInterval: 1 })
  let pointer
  let remote

  before(async () => {
    if (driverSkip) return
    await run.program.openMostRecent()
    await run.program.until(`document.querySelectorAll('.track-item').length > 0`, 'the long set')
    pointer = await WindowPointer.open(run.display.display, run.program)
    remote = await RemoteClient.connect(await run.program.overlayPort())
  })

  after(() => {
    pointer?.close()
    remote?.close()
  })

  const under = (point, frames = 1) => run.program.inPage(underPoint, { ...point, frames })
  const centre = (css) =>
    run.program.script(
      `const r = document.querySelector(args[0]).getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 };`,
      [css],
    )
  // The next list of playing tracks the stream is sent after the `from`th message.
  async function listSent(from) {
    let list
    const sent = await pollUntil(() => (list = remote.received.slice(from).find((m) => m.type === 'PLAYING_UPDATE')), 15000)
    assert.ok(sent, 'no list of playing tracks was sent')
    return list.payload.tracks.map((t) => t.title)
  }

  test('Add track, clicked twice, adds two whole rows and plays nothing', async () => {
    const { program } = run
    const from = remote.received.length
    const point = await centre('[data-test=add-track]')
    const [button] = await under(point)
    assert.equal(button.control, 'add-track')

    await pointer.click(point)
    await program.until(`document.activeElement?.closest('[data-track]')?.querySelector('[data-test=title]').value === ''`, 'the new row')
    assertStays(await under(point, A_MOMENT), button, 'after the first click')
    assert.deepEqual(await program.inPage(focusedRowPlaced), { top: true, bottom: true })

    await pointer.click(point)
    await program.until(
      `[...document.querySelectorAll('.track-item [data-test=title]')].filter((t) => t.value === '').length === 2 &&
       document.activeElement === document.querySelector('.track-list-item:last-child [data-test=title]')`,
      'a second new row, focused',
    )
    assertStays(await under(point, A_MOMENT), button, 'after the second click')
    assert.equal(await program.script(`return document.querySelectorAll('.track-item.playing').length;`), 0)
    assert.deepEqual(
      remote.received.slice(from).filter((m) => m.type === 'PLAYING_UPDATE' && m.payload.tracks.length > 0),
      [],
    )
  })

  // Each is done with the pointer still over a Play button in the middle of the scrolled list.
  const cases = [
    [
      'a visit to the summary',
      async () => {
        const toggle = await centre('[data-test=summary]')
        await pointer.click(toggle)
        await run.program.until(`document.querySelector('.summary-section') !== null`, 'the summary')
        await pointer.click(toggle)
        await run.program.until(`document.querySelector('.track-item') !== null`, 'the list again')
      },
    ],
    [
      'a notice arriving',
      async () => {
        // The autosave's place taken by a folder: the next autosave fails and says so.
        const autosave = path.join(folders.dataDir, 'autosave.json')
        rmSync(autosave, { force: true })
        mkdirSync(autosave)
        // The set changed without the focus moving (an edit of the DJ's own elsewhere would move it).
        await run.program.script(
          `const name = document.querySelector('#mix-name'); name.value += ', later'; name.dispatchEvent(new Event('input'));`,
        )
        await run.program.until(`document.querySelector('[data-test=notice-autosave-failing]') !== null`, 'the autosave notice')
      },
    ],
    [
      // WebKit revealed the caret below the pinned block's scroll padding on every key.
      'typing in the mix name',
      async () => {
        await pointer.click(await centre('#mix-name'))
        await run.program.until(`document.activeElement === document.querySelector('#mix-name')`, 'the name field focused')
        await run.program.session.pressKeys([...' (live)', '\uE012', '\uE003'])
        await run.program.until(`document.querySelector('#mix-name').value.endsWith(' (liv)')`, 'the name typed')
      },
    ],
    [
      'a remote reset',
      async () => {
        remote.send('RESET_SESSION')
        await run.program.until(`document.querySelector('[data-test=clock]') === null`, 'the recording cleared')
      },
    ],
  ]

  for (const [what, act] of cases) {
    test(`${what} leaves the pointer on the row it was on, and a click there plays that row`, async () => {
      const { program } = run
      await program.script(`document.querySelector('.main-content').scrollTo(0, 2500);`)
      assert.ok((await program.inPage(scrolledAtRest, { css: '.main-content' })) > 1000, 'the list did not scroll')
      const point = await program.inPage(playButtonPoint, 'middle')
      const [before] = await under(point)
      assert.equal(before.control, 'play')

      await act()
      assertStays(await under(point, A_MOMENT), before, `after ${what}`)
      const from = remote.received.length
      await pointer.click(point)
      assert.deepEqual(await listSent(from), [before.row])
      // The same click again ends the play, for the next case.
      const playing = remote.received.length
      await pointer.click(point)
      assert.deepEqual(await listSent(playing), [])
    })
  }
})

// The notices in the window, in both themes: a second copy of the program on the overlay's first
// port (the window listens on the next and says which address the browser source needs), an
// autosave that fails, and a remote reset. They stand below the scrolling list, where none covers
// a row, each with its way out; the list's heading row with Add track stays pinned above the rows.
// Binds the fixed overlay ports: never beside another test that does.
import assert from 'node:assert/strict'
import { mkdirSync, rmSync } from 'node:fs'
import net from 'node:net'
import path from 'node:path'
import { after, before, describe, test } from 'node:test'

import { RemoteClient, driverSkip, programWithSet, recordedSet } from '../lib/e2e.mjs'
import { makeFolders } from '../lib/host.mjs'
import { scrolledAtRest } from '../lib/under_pointer.mjs'
import { canScreenshot, screenshot } from '../program/shell.mjs'

for (const theme of ['dark', 'light']) {
  describe(`notices in the window (${theme})`, { skip: driverSkip }, () => {
    const folders = makeFolders()
    // Registered before the program's own hooks, so the port is taken when it starts.
    let firstPort
    before(async () => {
      if (driverSkip) return
      firstPort = net.createServer()
      await new Promise((resolve, reject) => firstPort.once('error', reject).listen(9876, '127.0.0.1', resolve))
    })
    const run = programWithSet(folders, path.join(folders.root, 'sets', 'friday.json'), recordedSet('Friday set', 30), {
      theme,
      autoSaveInterval: 1,
    })
    let remote

    after(async () => {
      remote?.close()
      await new Promise((resolve) => (firstPort ? firstPort.close(resolve) : resolve()))
    })

    test('the other port, a failing autosave and a remote reset are told below the list, covering no row', async () => {
      const { program } = run
      await program.openMostRecent()
      await program.until(`document.querySelectorAll('.track-item').length > 0`, 'the set')
      const port = await program.overlayPort()
      assert.equal(port, 9877)
      remote = await RemoteClient.connect(port)

      // The autosave's place taken by a folder: the next autosave fails.
      const autosave = path.join(folders.dataDir, 'autosave.json')
      rmSync(autosave, { force: true })
      mkdirSync(autosave)
      await program.script(
        `const name = document.querySelector('#mix-name'); name.value += ', later'; name.dispatchEvent(new Event('input'));`,
      )
      remote.send('RESET_SESSION')
      await program.until(
        `['overlay-port', 'autosave-failing', 'remote-reset'].every((kind) => document.querySelector('[data-test=notice-' + kind + ']'))`,
        'the three notices',
      )
      await program.script(`document.querySelector('.main-content').scrollTo(0, 400);`)
      await program.inPage(scrolledAtRest, { css: '.main-content' })

      const layout = await program.script(
        `const list = document.querySelector('.main-content').getBoundingClientRect();
         const notices = document.querySelector('.session-notices').getBoundingClientRect();
         const heading = document.querySelector('[data-test=add-track]').getBoundingClientRect();
         const pinned = document.querySelector('.playlist-top').getBoundingClientRect();
         return {
           noticesBelowList: notices.top >= list.bottom - 0.5 && notices.bottom <= window.innerHeight + 0.5,
           addTrackPinned: heading.bottom <= pinned.bottom,
           texts: [...document.querySelectorAll('.session-notice .notice-text')].map((p) => p.textContent),
         };`,
      )
      assert.equal(layout.noticesBelowList, true)
      assert.equal(layout.addTrackPinned, true)
      assert.ok(
        layout.texts.some((text) => text.includes('http://localhost:9877/trvl')),
        JSON.stringify(layout.texts),
      )
      assert.ok(
        layout.texts.some((text) => text.includes('Undo')),
        JSON.stringify(layout.texts),
      )
      if (canScreenshot()) assert.ok(await screenshot(run.display.display, `e2e-notices-${theme}.png`), 'nothing painted')
    })
  })
}

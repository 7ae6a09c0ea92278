// What the window tells the DJ about the set's files without being asked: an autosave that could
// not be read at start, an autosave that keeps failing, a save that failed (from the window or
// from a remote control). Each is shown in the window and heard by a screen reader.
import assert from 'node:assert/strict'
import { describe, test } from 'node:test'

import { WAIT, plainFridaySet, useHarness, withApp } from '../lib/browser_suite.mjs'
import { defaultConfig } from '../lib/fake_shell.mjs'

const harness = useHarness()

async function openEditor({ theme = 'dark', autoSaveInterval = 60, ...shell } = {}) {
  const config = { ...(await defaultConfig()), language: 'en', theme, autoSaveInterval, recentPlaylists: ['/music/friday.json'] }
  const app = await harness.open({
    width: 1200,
    height: 800,
    shell: { config, files: { '/music/friday.json': JSON.stringify(plainFridaySet()) }, ...shell },
  })
  await app.page.locator('.playlist-view').waitFor(WAIT)
  return app
}

async function openFriday(page) {
  await page.locator('[data-test="open"]').click()
  await page.locator('[data-test="open-recent"]').click()
  await page.locator('.track-item').first().waitFor(WAIT)
}

const notice = (page, kind) => page.locator(`[data-test="notice-${kind}"]`)
// axe-core's findings on the notices alone; the rest of the window is another file's to judge.
async function noticeViolations(app) {
  const found = []
  for (const violation of await app.axe()) {
    for (const node of violation.nodes) {
      const inNotices = await app.page.evaluate(
        (target) => document.querySelector(target)?.closest('.session-notices') != null,
        node.target,
      )
      if (inNotices) found.push(`${violation.id} ${node.target}`)
    }
  }
  return found
}

const heard = (page, text) => page.locator('[data-test="announcer"]', { hasText: text }).waitFor(WAIT)

describe('an autosave that could not be read at start', () => {
  for (const [why, theme, says] of [
    [
      'Failed to parse autosave: expected value at line 1 column 1; kept as autosave-unreadable-20261217T090411Z.json',
      'dark',
      'The autosaved session could not be read. It was kept as autosave-unreadable-20261217T090411Z.json in the application data folder.',
    ],
    [
      'Failed to read autosave: Too many open files (os error 24)',
      'light',
      'The autosaved session could not be read. It is kept where it is and will be offered again at the next start. Until then this session is not autosaved: save it yourself.',
    ],
  ]) {
    test(`is told once, and closes by keyboard (${theme})`, async () => {
      const app = await openEditor({ theme })
      await withApp(app, async ({ page, shell }) => {
        // The page has read the autosave before the shell was told to refuse it: start again.
        shell.fail('load_autosave', why)
        await page.reload()
        await notice(page, 'autosave-unread').waitFor(WAIT)
        assert.equal((await notice(page, 'autosave-unread').locator('.notice-text').textContent()).trim(), says)
        await heard(page, says)
        assert.equal(await page.locator('.session-notice').count(), 1)
        await app.screenshot(`notice-autosave-unread-${theme}`)
        assert.deepEqual(await noticeViolations(app), [])
        await notice(page, 'autosave-unread').getByRole('button', { name: 'Close' }).focus()
        await page.keyboard.press('Enter')
        await notice(page, 'autosave-unread').waitFor({ state: 'detached', ...WAIT })
      })
    })
  }
})

describe('a file the start could not read is not written over', () => {
  test('an autosave left in place: nothing is written until it is gone, then the autosave resumes', async () => {
    await withApp(await openEditor({ autoSaveInterval: 1 }), async ({ page, shell }) => {
      shell.fail('load_autosave', 'Failed to read autosave: Permission denied (os error 13)')
      shell.answer('has_autosave', true)
      await page.reload()
      await notice(page, 'autosave-unread').waitFor(WAIT)
      await openFriday(page)
      await page.locator('#mix-name').fill('Friday set, after the crash')
      // Two ticks have asked after the file and found it there.
      await shell.waitForCall('has_autosave', () => shell.callsOf('has_autosave').length >= 3)
      assert.deepEqual(shell.callsOf('save_autosave'), [])

      shell.overrides.delete('has_autosave')
      await notice(page, 'autosave-unread').waitFor({ state: 'detached', ...WAIT })
      await heard(page, 'Autosave works again')
      await shell.waitForCall('save_autosave')
      assert.equal(shell.callsOf('load_autosave').length, 2)
    })
  })

  test('a settings file: nothing is written over it this session, and the DJ is told', async () => {
    await withApp(await openEditor(), async (app) => {
      const { page, shell } = app
      shell.fail('load_config', 'Permission denied (os error 13)')
      const says =
        "Le fichier de configuration n'a pas pu être lu. La configuration n'est pas enregistrée pendant cette session, afin que le fichier reste tel quel."
      // The defaults stand in for the settings: French, and the system's theme.
      for (const colorScheme of ['light', 'dark']) {
        await page.emulateMedia({ colorScheme })
        await page.reload()
        await notice(page, 'settings-unread').waitFor(WAIT)
        await app.screenshot(`notice-settings-unread-${colorScheme}`)
      }
      assert.equal((await notice(page, 'settings-unread').locator('.notice-text').textContent()).trim(), says)
      await heard(page, says)
      assert.deepEqual(await noticeViolations(app), [])
      await page.locator('[data-test="collapse"]').click()
      await page.locator('.nav-link').nth(1).click()
      // Setup's Save writes nothing either, shows no mark of a save, and tells the notice again.
      await notice(page, 'settings-unread').locator('[data-test="notice-close"]').click()
      await notice(page, 'settings-unread').waitFor({ ...WAIT, state: 'detached' })
      await page.locator('.save-config').click()
      await notice(page, 'settings-unread').waitFor(WAIT)
      assert.equal(await page.locator('.save-config.saved').count(), 0)
      assert.deepEqual(shell.callsOf('save_config'), [])
    })
  })
})

describe('a failing autosave', () => {
  test('is shown once while it fails, and told when it works again', async () => {
    await withApp(await openEditor({ autoSaveInterval: 1 }), async (app) => {
      const { page, shell } = app
      await openFriday(page)
      shell.fail('save_autosave', 'playlist too large to read back: 70000000 bytes (limit 67108864)')
      await page.locator('#mix-name').fill('Friday set, longer')
      await notice(page, 'autosave-failing').waitFor(WAIT)
      assert.match(await notice(page, 'autosave-failing').textContent(), /Autosave failed: playlist too large to read back/)
      // Two more ticks fail: still the one notice.
      const failures = shell.callsOf('save_autosave').length
      await shell.waitForCall('save_autosave', () => shell.callsOf('save_autosave').length >= failures + 2)
      assert.equal(await page.locator('.session-notice').count(), 1)
      await app.screenshot('notice-autosave-failing-dark')

      shell.overrides.delete('save_autosave')
      await notice(page, 'autosave-failing').waitFor({ state: 'detached', ...WAIT })
      await heard(page, 'Autosave works again')
      assert.equal(shell.autosave.playlist.name, 'Friday set, longer')
      // Said on screen too, in the failure's place, until the DJ closes it.
      assert.equal(await notice(page, 'autosave-working').textContent(), 'Autosave works againClose')
      assert.deepEqual(await noticeViolations(app), [])
      await app.screenshot('notice-autosave-working-dark')
      await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'light'))
      assert.deepEqual(await noticeViolations(app), [])
      await app.screenshot('notice-autosave-working-light')
      await notice(page, 'autosave-working').locator('[data-test="notice-close"]').click()
      await notice(page, 'autosave-working').waitFor({ state: 'detached', ...WAIT })
    })
  })
})

describe('a failed save', () => {
  test('from the window shows the back end reason under the fixed heading', async () => {
    await withApp(await openEditor(), async ({ page, shell }) => {
      await openFriday(page)
      shell.fail('save_playlist', 'playlist too large to read back: 70000000 bytes (limit 67108864)')
      shell.dialogs.message.push(null)
      await page.locator('[data-test="save"]').click()
      const box = await shell.waitForCall('dialog_message')
      assert.equal(box.args.message, 'Erreur lors de la sauvegarde\n\nplaylist too large to read back: 70000000 bytes (limit 67108864)')
      await heard(page, 'The playlist could not be saved')
    })
  })

  test('from a remote control is shown in the window, and a later one that works is heard', async () => {
    await withApp(await openEditor({ theme: 'light' }), async (app) => {
      const { page, shell } = app
      await openFriday(page)
      shell.fail('save_playlist', 'Permission denied (os error 13)')
      await shell.emit('ws:save-playlist', {})
      await notice(page, 'remote-save').waitFor(WAIT)
      assert.equal(
        (await notice(page, 'remote-save').locator('.notice-text').textContent()).trim(),
        'The remote control could not save the playlist: Permission denied (os error 13)',
      )
      await app.screenshot('notice-remote-save-light')
      shell.overrides.delete('save_playlist')
      await shell.emit('ws:save-playlist', {})
      await notice(page, 'remote-save').waitFor({ state: 'detached', ...WAIT })
      await heard(page, 'Playlist saved')
      assert.ok(shell.files.has('/music/friday.json'))
    })
  })
})

// The setup view in Chromium against the built front-end: language and theme switches, the decks
// and style settings reaching the overlay, fonts, and saving with its failure box.
import assert from 'node:assert/strict'
import { describe, test } from 'node:test'

import { WAIT, animationsSettled as settled, useHarness, withApp } from '../lib/browser_suite.mjs'
import { defaultConfig } from '../lib/fake_shell.mjs'

const FONTS = [{ name: 'Night Club Regular', filename: 'Night_Club-Regular.woff2' }]

const harness = useHarness()

async function openSetup({ theme = 'dark', language = 'en', height = 800, fonts = [] } = {}) {
  const config = { ...(await defaultConfig()), language, theme }
  const app = await harness.open({ width: 1200, height, path: '/setup', shell: { config, fonts } })
  await app.page.locator('.setup-view').waitFor(WAIT)
  return app
}

describe('setup view', () => {
  for (const theme of ['dark', 'light']) {
    test(`draws every section (${theme})`, async () => {
      await withApp(await openSetup({ theme, height: 2000, fonts: FONTS }), async (app) => {
        const { page } = app
        await page.locator('.font-row').waitFor(WAIT)
        await app.screenshot(`setup-${theme}`)
        await page.locator('.language-button').click()
        await settled(page)
        await app.screenshot(`setup-language-menu-${theme}`)
        await page.locator('.page-title').click()
        await page.locator('.deck-row').first().locator('.delete-deck').click()
        await settled(page)
        await app.screenshot(`setup-delete-deck-${theme}`)
        await page.locator('.confirm-dialog [data-action="cancel"]').click()
        await page.locator('.font-row .delete-font').click()
        await settled(page)
        await app.screenshot(`setup-delete-font-${theme}`)
        await page.locator('.confirm-dialog [data-action="cancel"]').click()
        assert.equal(await page.locator('.deck-row').count(), 2)
      })
    })
  }

  // The pixels around a flag drawn on the menu, compared with the menu's own background: the
  // Japanese flag's white field needs an edge of its own to stand out on the light theme's white.
  for (const theme of ['dark', 'light']) {
    test(`every flag in the language menu has a visible edge (${theme})`, async () => {
      await withApp(await openSetup({ theme }), async (app) => {
        const { page } = app
        await page.locator('.language-button').click()
        await settled(page)
        for (const code of ['fr', 'en', 'es', 'ja']) {
          const flag = await page.locator(`.language-option[data-code="${code}"] .flag`).boundingBox()
          const clip = {
            x: Math.floor(flag.x) - 4,
            y: Math.floor(flag.y) - 4,
            width: Math.ceil(flag.width) + 8,
            height: Math.ceil(flag.height) + 8,
          }
          const picture = (await page.screenshot({ clip })).toString('base64')
          // Per ring around the flag, from the outermost (the menu itself) in: the largest colour
          // distance of its pixels from the menu's background.
          const rings = await page.evaluate(async (png) => {
            const image = new window.Image()
            image.src = `data:image/png;base64,${png}`
            await image.decode()
            const canvas = document.createElement('canvas')
            canvas.width = image.width
            canvas.height = image.height
            const context = canvas.getContext('2d')
            context.drawImage(image, 0, 0)
            const { data, width, height } = context.getImageData(0, 0, image.width, image.height)
            const at = (x, y) => data.slice((y * width + x) * 4, (y * width + x) * 4 + 3)
            const ground = at(0, 0)
            const distance = (pixel) => pixel.reduce((sum, value, i) => sum + Math.abs(value - ground[i]), 0)
            return [0, 1, 2, 3, 4].map((ring) => {
              let most = 0
              for (let x = ring; x < width - ring; x++) most = Math.max(most, distance(at(x, ring)), distance(at(x, height - 1 - ring)))
              return most
            })
          }, picture)
          assert.ok(rings[0] < 10, `the menu behind the ${code} flag is not plain: ${rings}`)
          assert.ok(Math.max(...rings.slice(2)) >= 40, `the ${code} flag's edge does not stand out: ${rings}`)
        }
      })
    })
  }

  test('switching the language changes the open view at once', async () => {
    await withApp(await openSetup(), async (app) => {
      const { page } = app
      assert.equal(await page.locator('.page-title').textContent(), 'Setup')
      await page.locator('.language-button').click()
      await page.locator('.language-option[data-code="fr"]').click()
      await page.locator('.page-title', { hasText: 'Configuration' }).waitFor(WAIT)
      assert.equal((await page.locator('.save-config').textContent()).trim(), 'Enregistrer la configuration')
      assert.equal(await page.locator('.language-list').count(), 0)
      await page.locator('.language-button').click()
      await page.locator('.language-option[data-code="ja"]').click()
      assert.equal(await page.locator('.language-name').textContent(), '日本語')
      assert.notEqual((await page.locator('.save-config').textContent()).trim(), 'Enregistrer la configuration')
    })
  })

  test('switching the theme recolours the page without a reload', async () => {
    await withApp(await openSetup(), async (app) => {
      const { page } = app
      const background = () => page.evaluate(() => getComputedStyle(document.querySelector('.main-content')).backgroundColor)
      assert.equal(await background(), 'rgb(10, 10, 15)')
      await page.locator('[data-setting="theme"]').selectOption('light')
      await page.waitForFunction(() => document.documentElement.dataset.theme === 'light', null, WAIT)
      assert.equal(await background(), 'rgb(248, 250, 252)')
    })
  })

  test('decks and style settings reach the overlay as they change', async () => {
    await withApp(await openSetup(), async (app) => {
      const { page, shell } = app
      await page.locator('.add-deck').click()
      await shell.waitForCall('broadcast_decks_config', (args) => args.decks.length === 3 && args.decks[2].name === 'Deck 3')
      await page.locator('[data-setting="backgroundColor"]').fill('#336699')
      await shell.waitForCall('broadcast_overlay_config', (args) => args.payload.backgroundColor === '#336699')
      await page.locator('[data-setting="titleFontSize"]').fill('')
      await page.locator('[data-setting="titleFontSize"]').fill('24')
      const sized = await shell.waitForCall('broadcast_overlay_config', (args) => args.payload.titleFontSize === 24)
      assert.equal(sized.args.payload.backgroundColor, '#336699')
      assert.ok(shell.callsOf('broadcast_overlay_config').every((call) => typeof call.args.payload.titleFontSize === 'number'))
      const sample = page.locator('.overlay-sample')
      assert.match(await sample.getAttribute('style'), /--overlay-bg: rgba\(51, 102, 153, 0\.7\)/)
      assert.equal(await sample.locator('.track-title').evaluate((node) => getComputedStyle(node).fontSize), '24px')
    })
  })

  test('saving shows "✓"; a failed save shows the message box in French', async () => {
    await withApp(await openSetup(), async (app) => {
      const { page, shell } = app
      await page.locator('[data-setting="websocketPort"]').fill('9990')
      await page.locator('.save-config').click()
      await page.locator('.save-config.saved', { hasText: '✓' }).waitFor(WAIT)
      assert.equal(shell.config.websocketPort, 9990)
      await page.locator('.save-config:not(.saved)').waitFor(WAIT)

      shell.fail('save_config', 'Permission denied (os error 13)')
      shell.dialogs.message.push(null)
      await page.locator('.save-config').click()
      const box = await shell.waitForCall('dialog_message')
      assert.equal(box.args.message, 'Erreur lors de la sauvegarde')
      assert.equal((await page.locator('.save-config').textContent()).trim(), 'Save configuration')
      assert.equal(await page.locator('.save-config').isEnabled(), true)
      assert.deepEqual(shell.surprises, [])
    })
  })
})

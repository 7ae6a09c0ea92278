// Japanese text in the program's own web view: the language list names Japanese as "日本語" in every
// language, and a DJ's titles may be Japanese. Without a font that has Japanese glyphs, each such
// character is drawn as the same box (or as nothing). Each character of the list's entry is
// drawn with the entry's own font on a canvas of the page: drawn from real glyphs, the three
// pictures differ from each other and from the picture of a code point that no font has.
import assert from 'node:assert/strict'
import { after, before, test } from 'node:test'

import { DrivenProgram, driverSkip, writeConfig } from '../lib/e2e.mjs'
import { makeFolders } from '../lib/host.mjs'
import { startDisplay } from './shell.mjs'

let display

before(async () => {
  if (!driverSkip) display = await startDisplay()
})

after(async () => {
  if (display) assert.ok(await display.stop(), 'Xvfb did not end')
})

test('the language list draws "日本語" from Japanese glyphs, not boxes', { skip: driverSkip }, async () => {
  const folders = makeFolders()
  writeConfig(folders, { language: 'en' })
  const program = await DrivenProgram.start({ display: display.display, folders })
  try {
    await program.click('a[href="/setup"]')
    await program.click('.language-button')
    await program.until(`document.querySelectorAll('.language-option').length === 4`, 'the language list')
    const drawn = await program.script(`
      await document.fonts.ready
      const entry = [...document.querySelectorAll('.language-option')].find((e) => e.textContent.includes('日本語'))
      const style = getComputedStyle(entry)
      const canvas = document.createElement('canvas')
      canvas.width = 96
      canvas.height = 96
      const context = canvas.getContext('2d', { willReadFrequently: true })
      const picture = (character) => {
        context.clearRect(0, 0, 96, 96)
        context.font = '64px ' + style.fontFamily
        context.fillText(character, 8, 72)
        const alpha = context.getImageData(0, 0, 96, 96).data.filter((_, i) => i % 4 === 3)
        return { inked: alpha.some((a) => a > 0), key: Array.from(alpha).join(',') }
      }
      // U+0378 is unassigned: no font has it, so it shows what a missing glyph looks like here.
      const pictures = ['日', '本', '語', '\\u0378'].map(picture)
      return { family: style.fontFamily, inked: pictures.map((p) => p.inked), distinct: new Set(pictures.map((p) => p.key)).size }
    `)
    assert.deepEqual(drawn.inked.slice(0, 3), [true, true, true], JSON.stringify(drawn))
    assert.equal(drawn.distinct, 4, `the Japanese characters are drawn alike, as boxes (${drawn.family})`)
  } finally {
    assert.ok(await program.stop(), 'the driver or the program left processes behind')
    folders.cleanup()
  }
})

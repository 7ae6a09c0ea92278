import { afterEach, describe, expect, it, vi } from 'vitest'
import { effectScope, nextTick, reactive } from 'vue'
import { flushPromises } from '@vue/test-utils'
import { useCustomFontRules, type FontReader } from './useCustomFontRules'

function fontRules(): string[] {
  return [...document.head.querySelectorAll('style')].map((node) => node.textContent ?? '')
}

function showing(settings: { title: string; artist: string }, readFont: FontReader) {
  const scope = effectScope()
  const result = scope.run(() => useCustomFontRules(() => [settings.title, settings.artist], readFont))!
  return { ...result, stop: () => scope.stop() }
}

afterEach(() => {
  document.head.querySelectorAll('style').forEach((node) => node.remove())
})

describe('custom font rules of a showing', () => {
  it('loads a custom font named at start, once, and not the system fonts', async () => {
    const readFont = vi.fn<FontReader>(async (file) => 'data:font/woff2;base64,' + file)
    const settings = reactive({ title: 'custom:Night_Club-Regular.woff2', artist: 'serif' })
    const view = showing(settings, readFont)
    await flushPromises()

    expect(readFont.mock.calls).toEqual([['Night_Club-Regular.woff2']])
    expect(fontRules()).toEqual([
      "@font-face { font-family: 'Night Club Regular'; src: url('data:font/woff2;base64,Night_Club-Regular.woff2') format('woff2'); font-weight: normal; font-style: normal; }",
    ])
    expect([...view.loaded]).toEqual(['Night_Club-Regular.woff2'])
    view.stop()
  })

  it('adds no second rule when the same font is chosen again after another', async () => {
    const readFont = vi.fn<FontReader>(async () => 'data:font/ttf;base64,AA')
    const settings = reactive({ title: 'custom:a.ttf', artist: 'serif' })
    const view = showing(settings, readFont)
    await flushPromises()
    settings.title = 'Arial'
    await nextTick()
    settings.title = 'custom:a.ttf'
    settings.artist = 'custom:a.ttf'
    await flushPromises()

    expect(readFont).toHaveBeenCalledTimes(1)
    expect(fontRules()).toHaveLength(1)
    view.stop()
  })

  it.each([
    ['answers nothing', async () => null],
    ['fails', async () => Promise.reject(new Error('gone'))],
  ])('adds no rule when reading the font %s, and tries again at the next change', async (_label, failing) => {
    const readFont = vi.fn<FontReader>(failing)
    const settings = reactive({ title: 'custom:a.ttf', artist: 'serif' })
    const view = showing(settings, readFont)
    await flushPromises()
    expect(fontRules()).toEqual([])

    readFont.mockImplementation(async () => 'data:font/ttf;base64,AA')
    settings.artist = 'monospace'
    await flushPromises()
    expect(readFont).toHaveBeenCalledTimes(2)
    expect(fontRules()).toHaveLength(1)
    view.stop()
  })

  it('starts with an empty record at each showing', async () => {
    const readFont = vi.fn<FontReader>(async () => 'data:font/ttf;base64,AA')
    const settings = reactive({ title: 'custom:a.ttf', artist: 'serif' })
    showing(settings, readFont).stop()
    await flushPromises()
    const second = showing(settings, readFont)
    await flushPromises()

    expect(readFont).toHaveBeenCalledTimes(2)
    expect(fontRules()).toHaveLength(2)
    second.stop()
  })
})

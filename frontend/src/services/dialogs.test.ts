import { beforeEach, describe, expect, it, vi } from 'vitest'
import { openFileDialog, openUrl, saveFileDialog, showAlert } from '@/services/dialogs'
import { useFakeShell } from '@/testing/fakeShell'

const FONT_FILTERS = [{ name: 'Fonts', extensions: ['ttf', 'otf', 'woff', 'woff2'] }]

describe('dialogs inside the shell', () => {
  const fake = useFakeShell()

  it('shows a message through the native message box', async () => {
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => {})
    fake.answer('dialog_message', null)
    await showAlert('Playlist introuvable')
    expect(fake.invocations).toEqual([{ name: 'dialog_message', args: { message: 'Playlist introuvable' } }])
    expect(alert).not.toHaveBeenCalled()
  })

  it('falls back to the browser message box when dialog_message fails', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {})
    const browser = vi.spyOn(window, 'alert').mockImplementation(() => {})
    fake.reject('dialog_message', 'no display')
    await expect(showAlert('Bonjour')).resolves.toBeUndefined()
    expect(browser).toHaveBeenCalledTimes(1)
    expect(errors).toHaveBeenCalledTimes(1)
  })

  it('opens an address through the opener', async () => {
    fake.answer('open_url', null)
    await openUrl('https://example.com/about')
    expect(fake.invocations).toEqual([{ name: 'open_url', args: { url: 'https://example.com/about' } }])
  })

  it('writes a failing opener to the console and nothing else', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {})
    fake.reject('open_url', 'Not allowed to open url mailto:x')
    await expect(openUrl('mailto:x')).resolves.toBeUndefined()
    expect(errors).toHaveBeenCalledWith('Failed to open URL:', expect.objectContaining({ message: 'Not allowed to open url mailto:x' }))
  })

  it.each([
    ['a path', '/home/dj/Font.ttf', '/home/dj/Font.ttf'],
    ['a list of one path', ['/home/dj/Font.ttf'], '/home/dj/Font.ttf'],
    ['nothing (cancelled)', null, null],
  ])('the open dialog for one file answers %s', async (_what, answer, expected) => {
    fake.answer('dialog_open', answer)
    await expect(openFileDialog({ filters: FONT_FILTERS })).resolves.toBe(expected)
    expect(fake.invocations).toEqual([{ name: 'dialog_open', args: { multiple: false, filters: FONT_FILTERS } }])
  })

  it.each([
    ['/sets/Friday set.json', '/sets/Friday set.json'],
    [null, null],
  ])('the save dialog answers %s', async (answer, expected) => {
    fake.answer('dialog_save', answer)
    const filters = [{ name: 'JSON', extensions: ['json'] }]
    await expect(saveFileDialog({ defaultPath: 'Friday set.json', filters })).resolves.toBe(expected)
    expect(fake.invocations).toEqual([{ name: 'dialog_save', args: { defaultPath: 'Friday set.json', filters } }])
  })

  it.each([
    ['open', 'dialog_open', () => openFileDialog({ filters: FONT_FILTERS })],
    ['save', 'dialog_save', () => saveFileDialog({ defaultPath: 'a.json', filters: [] })],
  ] as const)('a failing %s dialog rejects with its text', async (_what, name, run) => {
    fake.reject(name, 'no display')
    await expect(run()).rejects.toThrow('no display')
  })
})

describe('dialogs in a plain browser', () => {
  beforeEach(() => {
    delete window.__TARVELO__
  })

  it('uses the browser message box', async () => {
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => {})
    await showAlert('Bonjour')
    expect(alert).toHaveBeenCalledWith('Bonjour')
  })

  it('cannot open files or addresses', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {})
    await expect(openFileDialog({ filters: FONT_FILTERS })).rejects.toThrow()
    await expect(saveFileDialog({ defaultPath: 'a.json', filters: [] })).rejects.toThrow()
    await expect(openUrl('https://example.com')).resolves.toBeUndefined()
    expect(errors).toHaveBeenCalledWith('Failed to open URL:', expect.any(Error))
  })
})

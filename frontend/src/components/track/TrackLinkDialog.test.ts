import { describe, expect, it } from 'vitest'
import { mountRow, useTrackRowShell } from '@/testing/trackRow'

useTrackRowShell()

describe('TrackLinkDialog, opened from its row', () => {
  it.each([
    ['saves a trimmed address', '  https://example.com/music/a  ', 'https://example.com/music/a', ''],
    ['takes any scheme that parses', 'spotify:track:1', 'spotify:track:1', ''],
    ['removes the link for blanks', '   ', undefined, ''],
    ['refuses plain words and keeps the link', 'plain words', 'https://old.example/x', 'Invalid URL'],
  ])('link dialog %s', async (_label, typed, stored, error) => {
    const { wrapper, current } = mountRow({ trackUrl: 'https://old.example/x' })
    await wrapper.get('[data-test="link-box"]').trigger('click')
    const input = wrapper.get('[data-test="link-input"]')
    expect((input.element as HTMLInputElement).value).toBe('https://old.example/x')
    await input.setValue(typed)
    await input.trigger('keydown', { key: 'Enter' })
    expect(current().trackUrl).toBe(stored)
    expect(wrapper.find('[data-test="link-error"]').exists() ? wrapper.get('[data-test="link-error"]').text() : '').toBe(error)
    expect(wrapper.find('.link-dialog').exists()).toBe(error !== '')
  })
})

import { describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import { ARTIST_URL, AUTHOR_NAME, AUTHOR_URL, COMMUNITY_CHAT_URL, DOCUMENTATION_URL, DONATION_URL, ISSUES_URL, SOCIAL_URL } from '@/about'
import { useFakeShell } from '@/testing/fakeShell'
import { mountView } from '@/testing/mountView'
import AboutDialog from './AboutDialog.vue'

const shell = useFakeShell()

describe('AboutDialog', () => {
  it('shows the name, version, author and the five links', () => {
    const wrapper = mountView(AboutDialog)
    expect(wrapper.get('.about-name').text()).toBe('Tarvelo')
    expect(wrapper.get('[data-test="version"]').text()).toBe('v0.7.0')
    expect(wrapper.get('[data-test="author"]').text()).toBe(AUTHOR_NAME)
    expect(wrapper.findAll('.about-link').map((link) => link.text())).toEqual([
      'Documentation',
      'Report an issue',
      'Discord',
      'Instagram',
      'Donate',
    ])
  })

  it.each([
    ['author', AUTHOR_URL],
    ['artist', ARTIST_URL],
    ['link-readme', DOCUMENTATION_URL],
    ['link-issue', ISSUES_URL],
    ['link-discord', COMMUNITY_CHAT_URL],
    ['link-instagram', SOCIAL_URL],
    ['link-donate', DONATION_URL],
  ])('%s opens its address through the shell', async (name, url) => {
    shell.answer('open_url', null)
    const wrapper = mountView(AboutDialog)
    await wrapper.get(`[data-test="${name}"]`).trigger('click')
    await flushPromises()
    expect(shell.invocations).toEqual([{ name: 'open_url', args: { url } }])
    expect(wrapper.emitted()).not.toHaveProperty('close')
  })

  it('stays open and writes the console line when the opener fails', async () => {
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {})
    shell.reject('open_url', 'no handler for https')
    const wrapper = mountView(AboutDialog)
    await wrapper.get('[data-test="link-donate"]').trigger('click')
    await flushPromises()
    expect(consoleError).toHaveBeenCalledWith('Failed to open URL:', expect.anything())
    expect(wrapper.emitted()).not.toHaveProperty('close')
  })

  it.each([
    ['its close button', '[data-test="close"]'],
    ['the backdrop', '.modal-overlay'],
  ])('closes with %s', async (_label, selector) => {
    const wrapper = mountView(AboutDialog)
    await wrapper.get(selector).trigger('click')
    expect(wrapper.emitted('close')).toEqual([[]])
  })
})

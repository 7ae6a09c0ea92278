import { describe, expect, it } from 'vitest'
import { samplePlaylist } from '@/testing/fixtures'
import { mountView } from '@/testing/mountView'
import type { AutosaveData } from '@/types/records'
import RecoveryDialog from './RecoveryDialog.vue'

const SAVED_AT = '2026-03-01T20:15:33.418529300+00:00'

function mountDialog(data: Partial<AutosaveData>) {
  const autosaveData: AutosaveData = { playlist: samplePlaylist(), originalPath: null, savedAt: SAVED_AT, ...data }
  return mountView(RecoveryDialog, { props: { autosaveData } })
}

describe('RecoveryDialog', () => {
  it('shows the saved session with its texts and the local time of the autosave', () => {
    const wrapper = mountDialog({})
    expect(wrapper.get('.recovery-title').text()).toBe('Unsaved session detected')
    expect(wrapper.get('.recovery-description').text()).toBe(
      'The application found a previous session that was not saved. Would you like to recover it?',
    )
    expect(wrapper.get('[data-test="mix-name"] dd').text()).toBe('Friday set')
    expect(wrapper.get('[data-test="track-count"] dd').text()).toBe('3')
    expect(wrapper.get('[data-test="saved-at"] dd').text()).toBe(new Date(Date.UTC(2026, 2, 1, 20, 15, 33, 418)).toLocaleString())
    expect(wrapper.find('[data-test="original-file"]').exists()).toBe(false)
    expect(wrapper.get('[data-test="discard"]').text()).toBe('Discard')
    expect(wrapper.get('[data-test="recover"]').text()).toBe('Recover')
  })

  it.each([
    ['C:\\mixes\\friday.json', 'friday.json'],
    ['/home/dj/sets/sat.json', 'sat.json'],
    ['/home/dj/sets/', '/home/dj/sets/'],
    ['', null],
  ])('shows the original file of %s as %s', (originalPath, shown) => {
    const row = mountDialog({ originalPath }).find('[data-test="original-file"] dd')
    expect(row.exists() ? row.text() : null).toBe(shown)
  })

  it('calls an unnamed session Untitled', () => {
    const wrapper = mountDialog({ playlist: samplePlaylist({ name: '' }) })
    expect(wrapper.get('[data-test="mix-name"] dd').text()).toBe('Untitled')
  })

  it('answers only through its two buttons', async () => {
    const wrapper = mountDialog({})
    await wrapper.get('.modal-overlay').trigger('click')
    expect(wrapper.emitted()).not.toHaveProperty('discard')
    expect(wrapper.emitted()).not.toHaveProperty('recover')
    await wrapper.get('[data-test="discard"]').trigger('click')
    await wrapper.get('[data-test="recover"]').trigger('click')
    expect(wrapper.emitted('discard')).toEqual([[]])
    expect(wrapper.emitted('recover')).toEqual([[]])
  })
})

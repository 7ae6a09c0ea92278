import { describe, expect, it } from 'vitest'
import { mountRow, useTrackRowShell } from '@/testing/trackRow'

useTrackRowShell()

describe('TrackPictureDialog, opened from its row', () => {
  it.each([
    ['blanks', '   ', 'Invalid URL'],
    ['a relative address', 'pictures/a.png', 'Invalid URL'],
  ])('refuses %s without probing', async (_label, typed, error) => {
    const { wrapper, current } = mountRow()
    await wrapper.get('[data-test="picture-box"]').trigger('click')
    await wrapper.get('[data-test="picture-address"]').setValue(typed)
    await wrapper.get('[data-test="picture-load"]').trigger('click')
    expect(wrapper.get('[data-test="picture-error"]').text()).toBe(error)
    expect(current().imageUrl).toBeUndefined()
  })

  it('removes a picture only after its confirmation, which sits on top of the dialog', async () => {
    const { wrapper, current } = mountRow({ imageBase64: 'data:image/jpeg;base64,AAAA', imageUrl: undefined })
    await wrapper.get('[data-test="picture-box"]').trigger('click')
    expect(wrapper.get('.current-picture').attributes('src')).toBe('data:image/jpeg;base64,AAAA')
    await wrapper.get('[data-test="remove-picture"]').trigger('click')
    expect(wrapper.findAll('.modal')).toHaveLength(2)
    await wrapper.get('[data-test="cancel-delete-picture"]').trigger('click')
    expect(wrapper.findAll('.modal')).toHaveLength(1)
    expect(current().imageBase64).toBe('data:image/jpeg;base64,AAAA')
    await wrapper.get('[data-test="remove-picture"]').trigger('click')
    await wrapper.get('[data-test="confirm-delete-picture"]').trigger('click')
    expect(wrapper.findAll('.modal')).toHaveLength(0)
    expect(current().imageBase64).toBeUndefined()
    expect(current().imageUrl).toBeUndefined()
  })

  it('empties the address and its error each time it opens', async () => {
    const { wrapper } = mountRow()
    await wrapper.get('[data-test="picture-box"]').trigger('click')
    await wrapper.get('[data-test="picture-address"]').setValue('nope')
    await wrapper.get('[data-test="picture-load"]').trigger('click')
    await wrapper.get('[data-test="close-picture"]').trigger('click')
    await wrapper.get('[data-test="picture-box"]').trigger('click')
    expect((wrapper.get('[data-test="picture-address"]').element as HTMLInputElement).value).toBe('')
    expect(wrapper.find('[data-test="picture-error"]').exists()).toBe(false)
  })
})

import { beforeEach, describe, expect, it, vi } from 'vitest'

// The cache is page-wide state: each test loads the module afresh.
let pictures: typeof import('./pictures')

const PNG = new Uint8Array([0x89, 0x50, 0x4e, 0x47])

beforeEach(async () => {
  vi.resetModules()
  pictures = await import('./pictures')
})

describe('pictures as data URLs', () => {
  it('retries a picture whose fetch failed', async () => {
    vi.stubGlobal('fetch', () => Promise.reject(new TypeError('network')))
    expect(await pictures.fetchAsDataUrl('/images/vinyl.png')).toBeNull()
    vi.stubGlobal('fetch', async () => new Response(PNG, { status: 200, headers: { 'content-type': 'image/png' } }))
    expect(await pictures.fetchAsDataUrl('/images/vinyl.png')).toBe('data:image/png;base64,iVBORw==')
  })
})

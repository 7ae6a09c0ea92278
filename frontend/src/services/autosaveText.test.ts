import { reactive } from 'vue'
import { describe, expect, it, vi } from 'vitest'
import { samplePlaylist, sampleTrack } from '@/testing/fixtures'
import type { Playlist, Track } from '@/types/records'
import { autosaveParts, writeParts, LONG_TEXT, SLICE_CHARS } from './autosaveText'

const long = (fill: string, extra = '') => fill.repeat(LONG_TEXT) + extra
const picture = (seed: number, length = LONG_TEXT * 4) => `data:image/png;base64,${String(seed).padEnd(length, 'A')}`

async function written(playlist: Playlist, path: string | null = '/sets/a.json', pause = async () => {}) {
  return (await writeParts(autosaveParts(playlist, path), pause)).join('')
}

describe('the autosave text', () => {
  it.each<[string, Partial<Track>[]]>([
    ['no tracks', []],
    ['short fields only', [{}, { trackUrl: 'https://example.com/x', imageUrl: undefined }]],
    ['a picture', [{ imageBase64: picture(1) }]],
    ['long texts that need escaping', [{ title: long('"'), artist: long('\\', '\n\u0001') }]],
    ['a lone surrogate and a pair in long texts', [{ title: long('a', '\ud800'), artist: long('\ud83c\udfb5') }]],
    ['Japanese text', [{ title: long('東京'), artist: '夜' }]],
  ])('reads back as the session with %s', async (_, changes) => {
    const playlist = samplePlaylist({ tracks: changes.map((change, i) => sampleTrack({ id: `t${i}`, order: i + 1, ...change })) })
    const text = await written(reactive(playlist) as Playlist, null)
    expect(JSON.parse(text)).toEqual(JSON.parse(JSON.stringify({ playlist, originalPath: null })))
  })

  it('writes the session as it was when asked, though it changed before the text was done', async () => {
    const playlist = reactive(samplePlaylist({ tracks: [sampleTrack({ imageBase64: picture(1) })] })) as Playlist
    const expected = JSON.parse(JSON.stringify({ playlist, originalPath: '/sets/a.json' }))
    const parts = autosaveParts(playlist, '/sets/a.json')
    playlist.tracks[0]!.title = 'Edited'
    playlist.tracks[0]!.imageBase64 = picture(2)
    playlist.tracks[0]!.playHistory.push({ startedAt: '2026-03-01T21:00:00.000Z' })
    playlist.tracks.push(sampleTrack({ id: 'late' }))
    playlist.name = 'Renamed'
    expect(JSON.parse((await writeParts(parts)).join(''))).toEqual(expected)
  })

  it('looks at each picture once: later writes follow changed fields and pictures without pausing', async () => {
    const size = SLICE_CHARS / 2 + 1
    const tracks = [1, 2, 3, 4].map((seed) => sampleTrack({ id: `t${seed}`, imageBase64: picture(seed, size) }))
    const playlist = reactive(samplePlaylist({ tracks })) as Playlist
    const pause = vi.fn(async () => {})
    const read = async () => JSON.parse(await written(playlist, '/sets/a.json', pause)) as { playlist: Playlist }

    expect((await read()).playlist.tracks.map((track) => track.imageBase64)).toEqual(tracks.map((track) => track.imageBase64))
    expect(pause).toHaveBeenCalledTimes(1)

    pause.mockClear()
    playlist.tracks[1]!.title = 'Edited'
    playlist.tracks[2]!.imageBase64 = picture(9, size)
    delete playlist.tracks[3]!.imageBase64
    const again = await read()
    expect(pause).not.toHaveBeenCalled()
    expect(again.playlist).toEqual(JSON.parse(JSON.stringify(playlist)))
  })
})

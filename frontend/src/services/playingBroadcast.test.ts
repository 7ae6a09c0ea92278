import { describe, expect, it } from 'vitest'
import { useFakeShell, type FakeShell } from '@/testing/fakeShell'
import type { PlayingTrack } from '@/types/records'
import { createPlayingSender } from './playingBroadcast'

const list = (id: string): PlayingTrack[] => [{ id, title: id, artist: '', image: null, deckName: 'd', qrCodeUrl: null }]
const sentIds = (fake: FakeShell) =>
  fake.invocations.map((call) => (call.args as { tracks: PlayingTrack[] }).tracks.map((track) => track.id).join(','))

describe('playing sender', () => {
  const fake = useFakeShell()

  it('calls the command at once when idle', () => {
    fake.answer('broadcast_playing_update', null)
    void createPlayingSender().send(list('a'))
    expect(sentIds(fake)).toEqual(['a'])
  })

  it('sends only the latest waiting list after the one in flight, and settles every caller', async () => {
    const first = fake.hold('broadcast_playing_update')
    const sender = createPlayingSender()
    const sends = [sender.send(list('a')), sender.send(list('b')), sender.send(list('c'))]
    expect(sentIds(fake)).toEqual(['a'])
    fake.answer('broadcast_playing_update', null)
    first.resolve(null)
    await Promise.all(sends)
    expect(sentIds(fake)).toEqual(['a', 'c'])
  })

  it('rejects the callers of a failed send and goes on with the next list', async () => {
    const first = fake.hold('broadcast_playing_update')
    const sender = createPlayingSender()
    const failed = sender.send(list('a'))
    const next = sender.send(list('b'))
    fake.answer('broadcast_playing_update', null)
    first.reject('no server')
    await expect(failed).rejects.toThrow('no server')
    await expect(next).resolves.toBeUndefined()
    expect(sentIds(fake)).toEqual(['a', 'b'])
  })
})

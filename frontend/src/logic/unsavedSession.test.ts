import { describe, expect, it } from 'vitest'
import { i18n } from '@/i18n'
import { discardText, unsavedSession } from './unsavedSession'

describe('unsavedSession', () => {
  it('asks nothing of a session without unsaved changes, however much it holds', () => {
    expect(unsavedSession({ isDirty: false, playlist: { tracks: [1, 2, 3] }, recordingStartTime: 5 })).toBeNull()
    expect(unsavedSession({ isDirty: true, playlist: { tracks: [1, 2, 3] }, recordingStartTime: 5 })).toEqual({
      tracks: 3,
      recording: true,
    })
  })

  // The other choice of the question names what it throws away, in every case of tracks and recording.
  it.each([
    [0, false, 'Discard the changes', 'Abandonner les modifications'],
    [0, true, 'Discard the recording', "Abandonner l'enregistrement"],
    [1, false, 'Discard 1 track', 'Abandonner 1 morceau'],
    [1, true, 'Discard 1 track and the recording', "Abandonner 1 morceau et l'enregistrement"],
    [71, false, 'Discard 71 tracks', 'Abandonner 71 morceaux'],
    [71, true, 'Discard 71 tracks and the recording', "Abandonner 71 morceaux et l'enregistrement"],
  ])('%d tracks, recording %s: "%s"', (tracks, recording, english, french) => {
    const [key, named] = discardText({ tracks, recording })
    expect([i18n.global.t(key, named, { locale: 'en' }), i18n.global.t(key, named, { locale: 'fr' })]).toEqual([english, french])
  })
})

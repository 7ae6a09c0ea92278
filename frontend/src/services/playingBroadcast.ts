// The one way the playing tracks reach the overlay. Lists leave one at a time in the order they
// were handed in; while one is on its way, later lists replace each other, so only the latest
// waiting list is sent next and an older list can never arrive after a newer one.
import { command } from '@/services/commands'
import type { PlayingTrack } from '@/types/records'

interface Waiter {
  resolve(): void
  reject(reason: unknown): void
}

export interface PlayingSender {
  /** Resolves once this list, or a later one that replaced it, has been sent. */
  send(tracks: PlayingTrack[]): Promise<void>
}

export function createPlayingSender(): PlayingSender {
  let waiting: { tracks: PlayingTrack[]; waiters: Waiter[] } | null = null
  let sending = false

  async function drain(): Promise<void> {
    sending = true
    while (waiting !== null) {
      const { tracks, waiters } = waiting
      waiting = null
      try {
        await command('broadcast_playing_update', { tracks })
        for (const waiter of waiters) waiter.resolve()
      } catch (reason) {
        for (const waiter of waiters) waiter.reject(reason)
      }
    }
    sending = false
  }

  return {
    send(tracks) {
      return new Promise<void>((resolve, reject) => {
        if (waiting === null) waiting = { tracks, waiters: [] }
        waiting.tracks = tracks
        waiting.waiters.push({ resolve, reject })
        if (!sending) void drain()
      })
    },
  }
}

// The shell's "ws:" events, for tests whose page subscribes to all of them and whose fake shell
// must allow each one.
import type { EventName } from '@/services/commands'

/** Every "ws:" event name. */
export const WS_EVENT_NAMES: readonly EventName[] = [
  'ws:toggle-deck',
  'ws:get-deck-candidates',
  'ws:stop-deck',
  'ws:play-track',
  'ws:server-status',
  'ws:client-connected',
  'ws:client-disconnected',
  'ws:get-decks-config',
  'ws:reset-session',
  'ws:start-recording',
  'ws:stop-recording',
  'ws:save-playlist',
]

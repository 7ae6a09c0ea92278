// The page's side of the overlay server: remote commands from overlay clients change the session
// through the session store, requests are answered with broadcasts, and every client is kept up
// to date with the decks and the overlay's style. Also records the server status the sidebar shows.
// The reactions live by group (`deckReactions`, `sessionReactions`, `serverStatus`), what they
// send in `broadcasts`; this file subscribes them in order and starts the `configWatchers`.
import type { Unlisten } from '@/services/bridge'
import { onEvent, type EventName } from '@/services/commands'
import { startConfigWatchers } from './configWatchers'
import { deckReactions } from './deckReactions'
import type { Reaction } from './payload'
import { askStatus, statusReactions } from './serverStatus'
import { sessionReactions } from './sessionReactions'

export function useRemoteEvents() {
  const subscriptions: (Unlisten | (() => void))[] = []
  const reactions = { ...deckReactions(), ...sessionReactions(), ...statusReactions() }

  async function setupListeners(): Promise<void> {
    for (const [name, react] of Object.entries(reactions) as [EventName, Reaction][]) {
      subscriptions.push(onEvent(name, (payload) => void react(payload)))
    }
    await askStatus()
    subscriptions.push(...startConfigWatchers())
    console.log('[WS Events] Listeners setup complete')
  }

  function cleanup(): void {
    for (const stop of subscriptions.splice(0)) stop()
    console.log('[WS Events] Listeners cleaned up')
  }

  return { setupListeners, cleanup }
}

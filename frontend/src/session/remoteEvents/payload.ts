// Reading the payload of a remote command: a field of the wrong kind reads as absent.
import type { EventName } from '@/services/commands'

/** What a remote command does with its payload. */
export type Reaction = (payload: unknown) => void | Promise<void>

/** A group of remote commands and their reactions, subscribed in this order. */
export type Reactions = Partial<Record<EventName, Reaction>>

function field(payload: unknown, key: string): unknown {
  return payload !== null && typeof payload === 'object' ? (payload as Record<string, unknown>)[key] : undefined
}

export function textField(payload: unknown, key: string): string | null {
  const value = field(payload, key)
  return typeof value === 'string' ? value : null
}

export function countField(payload: unknown, key: string): number | null {
  const value = field(payload, key)
  return typeof value === 'number' && Number.isInteger(value) && value >= 0 ? value : null
}

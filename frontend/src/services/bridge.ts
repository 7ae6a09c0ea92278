// Typed access to the command channel that the desktop shell injects as
// window.__TARVELO__ before any page script runs. Outside the shell (a plain
// browser, the unit tests) the object is absent and every call fails with a
// clear error instead of hanging.

export type Unlisten = () => void

export interface ShellBridge {
  invoke(name: string, args?: object): Promise<unknown>
  /** As `invoke`, with the arguments already written as the JSON text of an object, whole or in pieces to be joined. */
  invokeJson(name: string, argsJson: string | readonly string[]): Promise<unknown>
  listen(name: string, callback: (payload: unknown) => void): Unlisten
}

declare global {
  interface Window {
    __TARVELO__?: ShellBridge
  }
}

export const SHELL_UNAVAILABLE_TEXT = 'The desktop shell is not available'

/** A rejected command call; `message` is the back end's error text unchanged. */
export class CommandError extends Error {
  override readonly name = 'CommandError'
  readonly command: string

  constructor(command: string, text: string) {
    super(text)
    this.command = command
  }
}

export function isShellAvailable(): boolean {
  return typeof window !== 'undefined' && window.__TARVELO__ != null
}

function shell(): ShellBridge {
  const bridge = typeof window !== 'undefined' ? window.__TARVELO__ : undefined
  if (bridge == null) throw new Error(SHELL_UNAVAILABLE_TEXT)
  return bridge
}

/**
 * The text of a rejection as the page should show and log it. The shell
 * rejects with the back end's error text, but depending on the web view that
 * text may arrive bare or wrapped in an Error.
 */
export function errorText(reason: unknown): string {
  if (typeof reason === 'string') return reason
  if (reason instanceof Error) return reason.message
  if (reason != null && typeof reason === 'object' && 'message' in reason) {
    const { message } = reason as { message: unknown }
    if (typeof message === 'string') return message
  }
  try {
    const json = JSON.stringify(reason)
    if (json !== undefined) return json
  } catch {
    // Fall through to String(): a cyclic or otherwise unserialisable value.
  }
  return String(reason)
}

/**
 * Calls a back-end command. Resolves with its JSON answer; rejects with a
 * CommandError carrying the error text, or with an Error when there is no shell.
 */
export async function invoke<T = unknown>(name: string, args: object = {}): Promise<T> {
  const bridge = shell()
  try {
    return (await bridge.invoke(name, args)) as T
  } catch (reason) {
    throw new CommandError(name, errorText(reason))
  }
}

/**
 * As `invoke`, for arguments the page already holds as JSON text, whole or in pieces to be
 * joined: they are sent as they are (a long text in several messages, see the bridge script).
 */
export async function invokeJson<T = unknown>(name: string, argsJson: string | readonly string[]): Promise<T> {
  const bridge = shell()
  try {
    return (await bridge.invokeJson(name, argsJson)) as T
  } catch (reason) {
    throw new CommandError(name, errorText(reason))
  }
}

/** Subscribes to a shell event; the returned function ends the subscription. */
export function listen(name: string, callback: (payload: unknown) => void): Unlisten {
  return shell().listen(name, callback)
}

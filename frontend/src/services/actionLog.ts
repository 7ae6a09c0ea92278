// The page's one way into the session log. Callers never wait for it and a failed line must not
// disturb what the user is doing, so every member resolves and failures stay on the console.
import { command } from '@/services/commands'

type LogCommand = 'log_info' | 'log_warning' | 'log_error'

// An empty text would give the log line an empty details field; null leaves it out.
function detailsArg(details: string | undefined): string | null {
  return details === undefined || details === '' ? null : details
}

async function logMessage(name: LogCommand, what: string, category: string, message: string, details?: string) {
  try {
    await command(name, { category, message, details: detailsArg(details) })
  } catch (error) {
    console.error(`Failed to log ${what}:`, error)
  }
}

export const actionLog = {
  async action(category: string, action: string, details?: string): Promise<void> {
    try {
      await command('log_action', { category, action, details: detailsArg(details) })
    } catch (error) {
      console.error('Failed to log action:', error)
    }
  },
  info(category: string, message: string, details?: string): Promise<void> {
    return logMessage('log_info', 'info', category, message, details)
  },
  warning(category: string, message: string, details?: string): Promise<void> {
    return logMessage('log_warning', 'warning', category, message, details)
  },
  error(category: string, message: string, details?: string): Promise<void> {
    return logMessage('log_error', 'error', category, message, details)
  },
}

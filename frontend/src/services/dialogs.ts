// The shell's native dialogs and its opener. In a plain browser the message box falls back to
// the browser's own, so the user still sees what the page has to say; the file
// dialogs exist only inside the shell.
import { isShellAvailable } from '@/services/bridge'
import { shellFacility, type FileFilter } from '@/services/commands'

export type { FileFilter }

export interface OpenDialogOptions {
  filters: FileFilter[]
}

export interface SaveDialogOptions {
  defaultPath: string
  filters: FileFilter[]
}

export const JSON_FILTERS: readonly FileFilter[] = [{ name: 'JSON', extensions: ['json'] }]

/** Shows a plain message box with one text. */
export async function showAlert(message: string): Promise<void> {
  if (!isShellAvailable()) {
    window.alert(message)
    return
  }
  try {
    await shellFacility('dialog_message', { message })
  } catch (error) {
    console.error('Failed to show message:', error)
    window.alert(message)
  }
}

/** Opens the address in the system's default browser; a failure only reaches the console. */
export async function openUrl(url: string): Promise<void> {
  try {
    await shellFacility('open_url', { url })
  } catch (error) {
    console.error('Failed to open URL:', error)
  }
}

/**
 * The open dialog for one file, without a title so that the system's own shows. Answers the
 * chosen path, or null when the user cancels; rejects when the dialog fails or there is no shell.
 */
export async function openFileDialog(options: OpenDialogOptions): Promise<string | null> {
  const chosen = await shellFacility('dialog_open', { multiple: false, filters: options.filters })
  if (Array.isArray(chosen)) return chosen[0] ?? null
  return chosen ?? null
}

/** The save dialog; answers the chosen path, or null when the user cancels. */
export async function saveFileDialog(options: SaveDialogOptions): Promise<string | null> {
  const chosen = await shellFacility('dialog_save', { defaultPath: options.defaultPath, filters: options.filters })
  return chosen ?? null
}

// The playlist editor's file flows: save, New, and the four ways to open a playlist. The flags
// guard against a second save or open starting while one runs; the dialogs read them. New and
// every open ask before they replace a session holding unsaved changes: the autosave is no copy
// to fall back on, as the next change writes over it.
import { ref, shallowRef } from 'vue'
import { useI18n } from '@/i18n'
import { useAutosave } from '@/session/autosave'
import { announce } from './useAnnouncer'
import { PlaylistTooLargeError, useBackend } from '@/services/backend'
import { errorText } from '@/services/bridge'
import { showAlert } from '@/services/dialogs'
import { useConfigStore } from '@/stores/config'
import { usePlaylistStore } from '@/stores/playlist'
import { isAbsoluteUrl } from '@/logic/displayRules'
import { unsavedSession, type UnsavedSession } from '@/logic/unsavedSession'

/** The question shown while a New or an open waits for the DJ to let the session go. */
export interface ReplaceQuestion {
  lost: UnsavedSession
  replacedBy: 'new' | 'open'
  answer(replace: boolean): void
}

// Shown the same in every language.
const SAVE_FAILED_TEXT = 'Erreur lors de la sauvegarde'
const LOAD_FAILED_TEXT = 'Erreur lors du chargement'

export function usePlaylistFiles() {
  const { t } = useI18n()
  const session = usePlaylistStore()
  const configStore = useConfigStore()
  const backend = useBackend()
  const autosave = useAutosave()

  const saving = ref(false)
  const loading = ref(false)
  const address = ref('')
  const addressError = ref('')
  const replaceQuestion = shallowRef<ReplaceQuestion | null>(null)

  /**
   * Answers whether the session may be replaced: at once when nothing in it is unsaved, else
   * when the DJ chooses to discard it. A later question takes the place of one still open, whose
   * flow then keeps the session (of two opens running at once, the later wins).
   */
  function mayReplace(replacedBy: ReplaceQuestion['replacedBy']): Promise<boolean> {
    const lost = unsavedSession(session)
    if (lost === null) return Promise.resolve(true)
    replaceQuestion.value?.answer(false)
    return new Promise((resolve) => {
      const question: ReplaceQuestion = {
        lost,
        replacedBy,
        answer(replace) {
          if (replaceQuestion.value === question) replaceQuestion.value = null
          resolve(replace)
        },
      }
      replaceQuestion.value = question
    })
  }

  async function newPlaylist(): Promise<void> {
    if (await mayReplace('new')) session.newPlaylist()
  }

  async function save(): Promise<void> {
    if (saving.value) return
    saving.value = true
    try {
      const revision = session.beginSave()
      const path = await backend.savePlaylist(session.getPlaylistForSave(), session.currentFilePath)
      if (path !== null) {
        session.markSaved(path, revision)
        configStore.addRecentPlaylist(path)
        await configStore.saveConfig()
        await autosave.clearAutosave()
        announce(t('playlist.saved'))
      }
    } catch (error) {
      console.error('Save failed:', error)
      announce(t('playlist.saveFailed'))
      // The back end says why (a set too large to read back, a full disk): the DJ needs that to
      // mend it, under the fixed heading every language shows.
      await showAlert(`${SAVE_FAILED_TEXT}\n\n${errorText(error)}`)
    } finally {
      saving.value = false
    }
  }

  /** Runs one open behind the loading flag; answers false when another open was running. */
  async function guardedOpen(failureLine: string, work: () => Promise<void>): Promise<boolean> {
    if (loading.value) return false
    loading.value = true
    try {
      await work()
    } catch (error) {
      console.error(failureLine, error)
      await showAlert(LOAD_FAILED_TEXT)
    } finally {
      loading.value = false
    }
    return true
  }

  function openFromComputer(): Promise<boolean> {
    return guardedOpen('Load failed:', async () => {
      const loaded = await backend.loadPlaylist()
      if (loaded === null || !(await mayReplace('open'))) return
      session.loadPlaylist(loaded.playlist, loaded.path)
      configStore.addRecentPlaylist(loaded.path)
      await configStore.saveConfig()
    })
  }

  /** Reads the recent file at `path` into the session if the DJ lets it go; answers whether it did. */
  async function loadRecent(path: string): Promise<boolean> {
    const playlist = await backend.loadPlaylistFromPath(path)
    if (!(await mayReplace('open'))) return false
    session.loadPlaylist(playlist, path)
    return true
  }

  function openMostRecent(): Promise<boolean> {
    const path = configStore.recentPlaylists[0]
    if (path === undefined) return Promise.resolve(false)
    return guardedOpen('Load recent failed:', async () => {
      await loadRecent(path)
    })
  }

  /** Opens an entry of the recent list as it stands; answers whether it opened. */
  async function openRecentEntry(path: string): Promise<boolean> {
    let opened = false
    await guardedOpen('Load recent failed:', async () => {
      opened = await loadRecent(path)
    })
    return opened
  }

  /** Opens the typed address; answers whether the playlist replaced the session. */
  async function openFromUrl(): Promise<boolean> {
    if (loading.value) return false
    const text = address.value.trim()
    if (text === '' || !isAbsoluteUrl(text)) {
      addressError.value = t('track.invalidUrl')
      return false
    }
    loading.value = true
    addressError.value = ''
    try {
      const playlist = await backend.loadPlaylistFromUrl(text)
      if (!(await mayReplace('open'))) return false
      // An address is no file to save to: the session keeps no path, so Save asks for one.
      session.loadPlaylist(playlist, null)
      return true
    } catch (error) {
      console.error('Load from URL failed:', error)
      addressError.value = t(error instanceof PlaylistTooLargeError ? 'playlist.playlistUrlTooLarge' : 'playlist.invalidPlaylistUrl')
      return false
    } finally {
      loading.value = false
    }
  }

  function resetAddress(): void {
    address.value = ''
    addressError.value = ''
  }

  return {
    saving,
    loading,
    address,
    addressError,
    replaceQuestion,
    save,
    newPlaylist,
    openFromComputer,
    openMostRecent,
    openRecentEntry,
    openFromUrl,
    resetAddress,
  }
}

// The user's settings and the imported fonts: the page's single copy. Views change the settings
// only through these actions; the configuration file is written when the views ask, with the
// whole record, at the few moments the user expects it.
import { defineStore } from 'pinia'
import { computed, ref, type Ref } from 'vue'
import { defaultConfig, newId } from '@/constants'
import { setI18nLanguage } from '@/i18n'
import { actionLog } from '@/services/actionLog'
import { useBackend } from '@/services/backend'
import { command } from '@/services/commands'
import {
  applyDeckOrder,
  completeConfig,
  renumberDecks,
  sortDecks,
  withImportedFont,
  withoutDeletedFont,
  withRecentPlaylist,
} from '@/stores/configRules'
import type { Config, Deck, DeckType, FontInfo, Language, OverlayConfig, Theme } from '@/types/records'

function logConfig(action: string, details: string): void {
  void actionLog.action('CONFIG', action, details)
}

function deckActions(config: Ref<Config>) {
  return {
    addDeck(name: string, type: DeckType): Deck {
      const decks = config.value.decks
      decks.push({ id: newId(), name, type, order: decks.length + 1 })
      logConfig('Add deck', `${name} (${type})`)
      return decks[decks.length - 1]!
    },
    updateDeck(id: string, changes: Partial<Deck>): void {
      const deck = config.value.decks.find((candidate) => candidate.id === id)
      if (deck !== undefined) Object.assign(deck, changes)
    },
    removeDeck(id: string): void {
      const decks = config.value.decks
      const at = decks.findIndex((candidate) => candidate.id === id)
      if (at === -1) return
      const [removed] = decks.splice(at, 1)
      renumberDecks(decks)
      logConfig('Remove deck', removed!.name)
    },
    /** Takes copies: the given list belongs to a playlist, whose record must not change with the setup. */
    setDecks(decks: readonly Deck[]): void {
      config.value.decks = decks.map((deck) => ({ ...deck }))
      logConfig('Set decks from playlist', `${decks.length} decks`)
    },
    reorderDecks(ids: readonly string[]): void {
      applyDeckOrder(config.value.decks, ids)
    },
  }
}

function fontActions(config: Ref<Config>, customFonts: Ref<FontInfo[]>) {
  return {
    async loadCustomFonts(): Promise<void> {
      try {
        customFonts.value = await command('list_fonts', {})
      } catch (error) {
        console.error('Failed to load custom fonts:', error)
      }
    },
    async importFont(sourcePath: string): Promise<FontInfo | null> {
      try {
        const font = await command('import_font', { sourcePath })
        customFonts.value = withImportedFont(customFonts.value, font)
        logConfig('Import font', font.name)
        return font
      } catch (error) {
        console.error('Failed to import font:', error)
        return null
      }
    },
    async deleteFont(filename: string): Promise<void> {
      try {
        await command('delete_font', { filename })
      } catch (error) {
        console.error('Failed to delete font:', error)
        return
      }
      const font = customFonts.value.find((entry) => entry.filename === filename)
      if (font === undefined) return
      customFonts.value = customFonts.value.filter((entry) => entry.filename !== filename)
      logConfig('Delete font', font.name)
      Object.assign(config.value.overlay, withoutDeletedFont(config.value.overlay, filename))
    },
    async getFontBase64(filename: string): Promise<string | null> {
      try {
        return await command('get_font_base64', { filename })
      } catch (error) {
        console.error('Failed to get font base64:', error)
        return null
      }
    },
  }
}

export const useConfigStore = defineStore('config', () => {
  const config = ref<Config>(defaultConfig())
  const customFonts = ref<FontInfo[]>([])
  // A settings file there that the start could not read holds the user's settings, not the
  // defaults held here instead: written over, all of them would be lost. It is left as it is.
  let fileUnread = false

  function loadConfig(stored: Config): void {
    config.value = completeConfig(stored)
    setI18nLanguage(config.value.language)
    logConfig('Load config', `${config.value.decks.length} decks`)
  }

  return {
    config,
    customFonts,
    language: computed(() => config.value.language),
    theme: computed(() => config.value.theme),
    decks: computed(() => config.value.decks),
    overlay: computed(() => config.value.overlay),
    websocketPort: computed(() => config.value.websocketPort),
    recentPlaylists: computed(() => config.value.recentPlaylists),
    sidebarCollapsed: computed(() => config.value.sidebarCollapsed),
    autoSaveInterval: computed(() => config.value.autoSaveInterval),
    sortedDecks: computed(() => sortDecks(config.value.decks)),
    setLanguage(code: Language): void {
      config.value.language = code
      setI18nLanguage(code)
      logConfig('Set language', code)
    },
    setTheme(theme: Theme): void {
      config.value.theme = theme
      logConfig('Set theme', theme)
    },
    ...deckActions(config),
    updateOverlay(changes: Partial<OverlayConfig>): void {
      Object.assign(config.value.overlay, changes)
    },
    setWebsocketPort(port: number): void {
      config.value.websocketPort = port
    },
    toggleSidebar(): void {
      config.value.sidebarCollapsed = !config.value.sidebarCollapsed
    },
    setAutoSaveInterval(seconds: number): void {
      config.value.autoSaveInterval = seconds
      logConfig('Set auto-save interval', `${seconds}s`)
    },
    addRecentPlaylist(path: string): void {
      config.value.recentPlaylists = withRecentPlaylist(config.value.recentPlaylists, path)
    },
    loadConfig,
    /** Writes the whole configuration, unless the settings file could not be read at start. */
    /** Writes the settings; answers false where they were held back (the file could not be read). */
    async saveConfig(): Promise<boolean> {
      if (fileUnread) {
        console.warn('Configuration not saved: the settings file could not be read at start')
        return false
      }
      await useBackend().saveConfig(config.value)
      return true
    },
    /** Leaves the settings file as it is for the rest of the session: it could not be read. */
    keepUnreadFile(): void {
      fileUnread = true
    },
    resetConfig(): void {
      config.value = defaultConfig()
      setI18nLanguage(config.value.language)
      logConfig('Reset config', 'Restored default configuration')
    },
    ...fontActions(config, customFonts),
  }
})

// The one translator of the application. French is what the user sees until the configuration
// is loaded; English backs up any key a table might lack.
import { createI18n } from 'vue-i18n'
import type { Language } from '@/types/records'
import en from './en'
import es from './es'
import fr from './fr'
import ja from './ja'
import type { MessageSchema } from './schema'

export type { MessageSchema } from './schema'

export const messages: Record<Language, MessageSchema> = { fr, en, es, ja }

export const i18n = createI18n<[MessageSchema], Language, false>({
  legacy: false,
  locale: 'fr',
  fallbackLocale: 'en',
  messages,
})

/** Switches every view to `code` at once; views look their texts up while drawing. */
export function setI18nLanguage(code: Language): void {
  i18n.global.locale.value = code
  // Screen readers pick their voice from the page's language.
  document.documentElement.lang = code
}

declare module 'vue-i18n' {
  // Lets `t` and `$t` check their keys against the tables. Merging into vue-i18n's interface
  // takes an interface, which has nothing of its own to add.
  // eslint-disable-next-line @typescript-eslint/no-empty-object-type
  export interface DefineLocaleMessage extends MessageSchema {}
}

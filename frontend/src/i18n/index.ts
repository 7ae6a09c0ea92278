// The one translator of the application. French is what the user sees until the configuration
// is loaded; English backs up any key a table might lack.
import { createI18n, useI18n as useVueI18n, type Composer, type NamedValue } from 'vue-i18n'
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

/** Every text's key, as `t` takes it: `'recording.zoomOut'`. */
export type MessageKey = KeyPaths<MessageSchema>
type KeyPaths<T> = {
  [K in keyof T & string]: T[K] extends string ? K : `${K}.${KeyPaths<T[K]>}`
}[keyof T & string]

type TablePaths<T> = {
  [K in keyof T & string]: T[K] extends string ? never : K | `${K}.${TablePaths<T[K]>}`
}[keyof T & string]
/** The key of a table with an entry for each of `V`: `'setup.textAlignOptions'` for the sides. */
export type MessageTableFor<V extends string> = {
  [P in TablePaths<MessageSchema>]: `${P}.${V}` extends MessageKey ? P : never
}[TablePaths<MessageSchema>]

/** The translator of a component, whose `t` takes only the keys the tables have. */
export type Translator = Omit<Composer, 't'> & { t: (key: MessageKey, named?: NamedValue) => string }

/**
 * vue-i18n's own `t` takes any string: a mistyped key would pass every check and show itself to
 * the DJ. Components take their translator here instead (ESLint holds this), so a key the
 * tables lack fails the type check, in templates too.
 */
export function useI18n(): Translator {
  return useVueI18n()
}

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

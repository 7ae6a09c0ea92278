// Keeps the imported fonts named by some font settings usable in the page while a view is shown:
// each named file gets its font rule once per showing. A font whose data cannot be read is tried
// again at the next change of the settings.
import { watch } from 'vue'
import { addFontFaceRule, customFontFile } from '@/services/fontFaces'

export type FontReader = (filename: string) => Promise<string | null | undefined>

export function useCustomFontRules(settings: () => readonly string[], readFont: FontReader): { loaded: ReadonlySet<string> } {
  const loaded = new Set<string>()
  const pending = new Set<string>()

  async function load(setting: string): Promise<void> {
    const file = customFontFile(setting)
    if (file === null || loaded.has(file) || pending.has(file)) return
    pending.add(file)
    try {
      // The configuration model reports its own failures; here a failure only means no rule yet.
      const dataUrl = await readFont(file).catch(() => null)
      if (!dataUrl) return
      addFontFaceRule(file, dataUrl)
      loaded.add(file)
    } finally {
      pending.delete(file)
    }
  }

  watch(settings, (values) => values.forEach((setting) => void load(setting)), { immediate: true })
  return { loaded }
}

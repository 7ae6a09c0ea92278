// The overlay's style as clients receive it: custom fonts travel inside it, as the shell reads them.
import { command } from '@/services/commands'
import type { OverlayConfig } from '@/types/records'

const FONT_SETTINGS = ['fontFamily', 'titleFontFamily', 'artistFontFamily'] as const

// Each font's data URL, read once for the page: a font of megabytes took seconds to read and
// encode, and the style goes out at every new client and every step of a slider. Only the fonts
// the style names are kept; a failed read is forgotten so that the next message tries again.
const fontCache = new Map<string, Promise<string | null>>()

function readFont(filename: string): Promise<string | null> {
  let cached = fontCache.get(filename)
  if (cached === undefined) {
    cached = command('get_font_base64', { filename }).catch((error: unknown) => {
      console.error('[WS Events] Failed to load font base64 for ' + filename + ':', error)
      if (fontCache.get(filename) === cached) fontCache.delete(filename)
      return null
    })
    fontCache.set(filename, cached)
  }
  return cached
}

/** Forgets every font read: the fonts folder changed (a font imported, replaced or deleted). */
export function forgetOverlayFonts(): void {
  fontCache.clear()
}

export async function embedOverlayFonts(overlay: OverlayConfig): Promise<OverlayConfig & { customFonts: Record<string, string> }> {
  const named = new Set(
    FONT_SETTINGS.map((setting) => overlay[setting])
      .filter((value) => value.startsWith('custom:'))
      .map((value) => value.slice('custom:'.length)),
  )
  for (const filename of fontCache.keys()) if (!named.has(filename)) fontCache.delete(filename)
  const customFonts: Record<string, string> = {}
  for (const filename of named) {
    const data = await readFont(filename)
    if (data !== null) customFonts[filename] = data
  }
  return { ...overlay, customFonts }
}

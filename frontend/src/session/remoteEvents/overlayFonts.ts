// The overlay's style as clients receive it: custom fonts travel inside it, as the shell reads them.
import { command } from '@/services/commands'
import type { OverlayConfig } from '@/types/records'

const FONT_SETTINGS = ['fontFamily', 'titleFontFamily', 'artistFontFamily'] as const

export async function embedOverlayFonts(overlay: OverlayConfig): Promise<OverlayConfig & { customFonts: Record<string, string> }> {
  const customFonts: Record<string, string> = {}
  for (const setting of FONT_SETTINGS) {
    const value = overlay[setting]
    if (!value.startsWith('custom:')) continue
    const filename = value.slice('custom:'.length)
    if (filename in customFonts) continue
    try {
      customFonts[filename] = await command('get_font_base64', { filename })
    } catch (error) {
      console.error('[WS Events] Failed to load font base64 for ' + filename + ':', error)
    }
  }
  return { ...overlay, customFonts }
}

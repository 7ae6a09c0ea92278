// How a font setting is written as a CSS family, and the font rules that make an imported font
// usable in the page. A font's file name comes from the user's disk and its data from the back
// end, so both are cleaned before they go into CSS text: a quote, a backslash, a brace, a
// semicolon or a line break must not end the string or the rule early. The cleaning is the
// overlay page's own, so that a family name matches on both sides.

export const CUSTOM_FONT_PREFIX = 'custom:'

const LINE_BREAKS = /[\n\r\f]/g

/** The file name of a "custom:" setting, or null for a system font. */
export function customFontFile(setting: string | null | undefined): string | null {
  return setting?.startsWith(CUSTOM_FONT_PREFIX) ? setting.slice(CUSTOM_FONT_PREFIX.length) : null
}

/** The family of an imported font: its file name without the last extension, "-" and "_" as spaces. */
export function fontFamilyName(filename: string): string {
  return cleanCssText(filename.replace(/\.[^./]*$/, '').replace(/[-_]/g, ' '))
}

function cleanCssText(text: string): string {
  return text.replace(/[';{}\\]/g, '').replace(LINE_BREAKS, '')
}

/** The CSS family of a font setting, as the sample and the preview use it. */
export function cssFontFamily(setting: string | null | undefined): string {
  if (!setting) return 'sans-serif'
  const file = customFontFile(setting)
  if (file !== null) return `'${fontFamilyName(file)}'`
  if (setting.includes(' ')) return `'${cleanCssText(setting)}'`
  return setting
}

export function fontFormat(filename: string): string {
  const extension = filename.slice(filename.lastIndexOf('.') + 1).toLowerCase()
  switch (extension) {
    case 'otf':
      return 'opentype'
    case 'woff':
      return 'woff'
    case 'woff2':
      return 'woff2'
    default:
      return 'truetype'
  }
}

/** One @font-face rule; the data URL keeps its ";" ("data:font/ttf;base64,…" needs them). */
export function fontFaceRule(filename: string, dataUrl: string): string {
  const source = dataUrl.replace(/['{}\\]/g, '').replace(LINE_BREAKS, '')
  return (
    `@font-face { font-family: '${fontFamilyName(filename)}'; ` +
    `src: url('${source}') format('${fontFormat(filename)}'); ` +
    'font-weight: normal; font-style: normal; }'
  )
}

/** Adds the font's rule to the document's head; the rule stays for the rest of the run. */
export function addFontFaceRule(filename: string, dataUrl: string): void {
  const style = document.createElement('style')
  style.textContent = fontFaceRule(filename, dataUrl)
  document.head.appendChild(style)
}

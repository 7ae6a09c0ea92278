import { afterEach, describe, expect, it } from 'vitest'
import { addFontFaceRule, cssFontFamily, customFontFile, fontFaceRule, fontFamilyName, fontFormat } from './fontFaces'

describe('CSS family of a font setting', () => {
  it.each([
    ['', 'sans-serif'],
    [null, 'sans-serif'],
    [undefined, 'sans-serif'],
    ['serif', 'serif'],
    ['Arial', 'Arial'],
    ['Times New Roman', "'Times New Roman'"],
    ['custom:My-Font_Bold.ttf', "'My Font Bold'"],
    ['custom:Night_Club-Regular.woff2', "'Night Club Regular'"],
    ['custom:archive.tar.otf', "'archive.tar'"],
    ['custom:noextension', "'noextension'"],
    ["custom:it's;{bad}\\.ttf", "'itsbad'"],
    ['custom:two\nlines.ttf', "'twolines'"],
    ["Font 'with' quotes", "'Font with quotes'"],
  ])('%j is written %s', (setting, family) => {
    expect(cssFontFamily(setting)).toBe(family)
  })

  it.each([
    ['custom:a.ttf', 'a.ttf'],
    ['custom:', ''],
    ['Arial', null],
    ['', null],
  ])('%j names the file %j', (setting, file) => {
    expect(customFontFile(setting)).toBe(file)
  })

  it('keeps a dot inside a folder-like last part, dropping only a real extension', () => {
    expect(fontFamilyName('my.font/name')).toBe('my.font/name')
  })
})

describe('font rules', () => {
  it.each([
    ['a.ttf', 'truetype'],
    ['a.TTF', 'truetype'],
    ['a.otf', 'opentype'],
    ['a.woff', 'woff'],
    ['a.Woff2', 'woff2'],
    ['a.pfb', 'truetype'],
    ['noextension', 'truetype'],
  ])('%s has the format %s', (file, format) => {
    expect(fontFormat(file)).toBe(format)
  })

  it('writes one rule with the family, the data URL and the format', () => {
    expect(fontFaceRule('my-font.woff2', 'data:font/woff2;base64,AAAA')).toBe(
      "@font-face { font-family: 'my font'; src: url('data:font/woff2;base64,AAAA') format('woff2'); font-weight: normal; font-style: normal; }",
    )
  })

  it.each([
    ["quote'.ttf", 'data:font/ttf;base64,AA'],
    ['brace}.ttf', "data:font/ttf;base64,A'}body{color:red}"],
    ['back\\slash.ttf', 'data:font/ttf;base64,A\\'],
    ['line\nbreak.ttf', 'data:font/ttf;base64,A\n}'],
  ])('a file %j with data %j cannot break out of the rule', (file, data) => {
    const rule = fontFaceRule(file, data)
    expect(rule.match(/[{}]/g)).toEqual(['{', '}'])
    expect(rule.match(/'/g)).toHaveLength(6)
    expect(rule).not.toMatch(/[\\\n]/)
    expect(rule).toContain(';base64,')
  })
})

describe('adding a rule to the document', () => {
  afterEach(() => {
    document.head.querySelectorAll('style').forEach((node) => node.remove())
  })

  it('puts one style element holding the rule into the head', () => {
    addFontFaceRule('a.otf', 'data:font/otf;base64,AA')
    const styles = document.head.querySelectorAll('style')
    expect(styles).toHaveLength(1)
    expect(styles[0]!.textContent).toBe(fontFaceRule('a.otf', 'data:font/otf;base64,AA'))
  })
})

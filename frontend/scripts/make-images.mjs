#!/usr/bin/env node
// Builds the page's pictures and its interface font from sources kept in the repository:
// SVG drawings in assets-src/images, rasterized with resvg; the sample photo is turned into a JPEG
// with ImageMagick; the font is the light face of an open-licensed family from npm.
// The results are committed, so a build needs none of this; run it after changing a source:
//   node scripts/make-images.mjs
import { execFileSync } from 'node:child_process'
import { copyFileSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { createRequire } from 'node:module'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { Resvg } from '@resvg/resvg-js'

const root = join(dirname(fileURLToPath(import.meta.url)), '..')
const sources = join(root, 'assets-src', 'images')
const images = join(root, 'public', 'images')
const fonts = join(root, 'public', 'fonts')

// Icons are drawn black on transparent; the stylesheet tints them per theme. 64 pixels keeps them
// sharp at the sizes the views use on a double-density screen.
const ICONS = [
  'save',
  'open',
  'undo',
  'redo',
  'rec',
  'stop',
  'play',
  'trash',
  'link',
  'list',
  'plus',
  'move',
  'chevron',
  'warning',
  'info',
  'setting',
  'documentation',
  'donation',
]

/** name → [width, height] of the PNG. */
const PICTURES = {
  ...Object.fromEntries(ICONS.map((name) => [name, [64, 64]])),
  vinyl: [512, 512],
  cd: [512, 512],
  controller: [512, 512],
  computer: [512, 512],
  TRVL_logo: [192, 192],
  TRVL_logo_T: [70, 84],
  TRVL_logo_RVL: [175, 84],
  artist_logo: [240, 240],
}

// Served as drawn.
const VECTORS = ['flag-fr', 'flag-gb', 'flag-es', 'flag-jp', 'discord', 'instagram']

function rasterize(name, width, height) {
  const svg = readFileSync(join(sources, `${name}.svg`), 'utf8')
  const png = new Resvg(svg, { fitTo: { mode: 'width', value: width }, font: { loadSystemFonts: false } }).render().asPng()
  const out = join(images, `${name}.png`)
  writeFileSync(out, png)
  const size = execFileSync('identify', ['-format', '%w %h', out], { encoding: 'utf8' })
  if (size !== `${width} ${height}`) throw new Error(`${name}.png is ${size}, expected ${width} ${height}`)
}

function samplePhoto() {
  const png = join(images, 'artist.tmp.png')
  writeFileSync(
    png,
    new Resvg(readFileSync(join(sources, 'artist.svg'), 'utf8'), { fitTo: { mode: 'width', value: 600 } }).render().asPng(),
  )
  execFileSync('convert', [png, '-strip', '-quality', '85', join(images, 'artist.jpg')])
  rmSync(png)
}

// The font files are copied unchanged and travel with their licence, as the OFL asks.
function interfaceFont() {
  const require = createRequire(import.meta.url)
  const family = dirname(require.resolve('@fontsource/outfit/package.json'))
  mkdirSync(fonts, { recursive: true })
  for (const format of ['woff2', 'woff']) {
    copyFileSync(join(family, 'files', `outfit-latin-300-normal.${format}`), join(fonts, `Olney-Light.${format}`))
  }
  copyFileSync(join(family, 'LICENSE'), join(fonts, 'OFL.txt'))
}

mkdirSync(images, { recursive: true })
for (const [name, [width, height]] of Object.entries(PICTURES)) rasterize(name, width, height)
for (const name of VECTORS) copyFileSync(join(sources, `${name}.svg`), join(images, `${name}.svg`))
samplePhoto()
interfaceFont()

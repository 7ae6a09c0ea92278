// Serves a built front-end folder over HTTP on an ephemeral loopback port, answering as the
// program's embedded-asset scheme does: any path that names no file answers index.html, every
// answer carries its MIME type and the manifest's Content-Security-Policy.
//
//   const server = await serveFolder({ root: frontendDist });
//   server.url   // "http://127.0.0.1:41234/"
//   await server.close();
import { readFileSync, statSync } from 'node:fs'
import { readFile } from 'node:fs/promises'
import http from 'node:http'
import path from 'node:path'

import { repoRoot } from './host.mjs'

export const frontendDist = path.join(repoRoot, 'frontend', 'dist')
export const manifestPath = path.join(repoRoot, 'manifest', 'tarvelo.json')

// The program's table (src/shell/asset_store.cpp); text types are sent with their charset.
const webTypes = {
  html: 'text/html',
  htm: 'text/html',
  js: 'text/javascript',
  mjs: 'text/javascript',
  css: 'text/css',
  json: 'application/json',
  webmanifest: 'application/manifest+json',
  map: 'application/json',
  svg: 'image/svg+xml',
  png: 'image/png',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  gif: 'image/gif',
  webp: 'image/webp',
  ico: 'image/x-icon',
  woff: 'font/woff',
  woff2: 'font/woff2',
  ttf: 'font/ttf',
  otf: 'font/otf',
  wasm: 'application/wasm',
}

export function contentType(name) {
  const ext = path.extname(name).slice(1).toLowerCase()
  const mime = webTypes[ext] ?? 'application/octet-stream'
  const text = mime.startsWith('text/') || ['application/json', 'application/manifest+json', 'image/svg+xml'].includes(mime)
  return text ? `${mime}; charset=utf-8` : mime
}

// The policy text the program sends, built from the manifest the same way: directives in the
// order of their names, each followed by its sources.
//
// It is served unchanged although the page's origin here is http://127.0.0.1:PORT and not
// tarvelo://localhost: the only origin-bound source is 'self', which names this server's
// origin here exactly as it names the program's own origin there, and the loopback sources
// of connect-src hold for both. Nothing had to be adapted; `tarvelo:` in img-src simply names
// nothing a page served from here can load.
export function contentSecurityPolicy(manifestFile = manifestPath) {
  const csp = JSON.parse(readFileSync(manifestFile, 'utf8')).security.csp
  return Object.keys(csp)
    .sort()
    .map((directive) => [directive, ...csp[directive]].join(' '))
    .join('; ')
}

function isFile(root, name) {
  if (!name || name.endsWith('/')) return false
  const full = path.resolve(root, name)
  // A name that leaves the folder ("../x", an encoded slash) names no file of it.
  if (!full.startsWith(root + path.sep)) return false
  try {
    return statSync(full).isFile()
  } catch {
    return false
  }
}

// The program's asset rule (resolve_asset_name in src/shell/asset_store.cpp).
export function resolveAssetName(root, requestPath) {
  let name
  try {
    name = decodeURIComponent(requestPath).replace(/^\//, '')
  } catch {
    return 'index.html'
  }
  if (name === '' || name.includes('\0')) return 'index.html'
  if (isFile(root, name)) return name
  if (isFile(root, `${name}.html`)) return `${name}.html`
  const folderIndex = name.endsWith('/') ? `${name}index.html` : `${name}/index.html`
  if (isFile(root, folderIndex)) return folderIndex
  return 'index.html'
}

export async function serveFolder({ root = frontendDist, csp = contentSecurityPolicy() } = {}) {
  const folder = path.resolve(root)
  if (!isFile(folder, 'index.html')) throw new Error(`no built front-end at ${folder}: run \`npm --prefix frontend run build\` first`)
  const server = http.createServer(async (req, res) => {
    const requestPath = new URL(req.url, 'http://127.0.0.1').pathname
    const name = resolveAssetName(folder, requestPath)
    try {
      const body = await readFile(path.join(folder, name))
      res.writeHead(200, { 'Content-Type': contentType(name), 'Content-Security-Policy': csp })
      res.end(req.method === 'HEAD' ? undefined : body)
    } catch (e) {
      res.writeHead(500, { 'Content-Type': 'text/plain; charset=utf-8' })
      res.end(String(e))
    }
  })
  await new Promise((resolve, reject) => {
    server.once('error', reject)
    server.listen(0, '127.0.0.1', resolve)
  })
  const { port } = server.address()
  return {
    url: `http://127.0.0.1:${port}/`,
    origin: `http://127.0.0.1:${port}`,
    csp,
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections()
        server.close(() => resolve())
      }),
  }
}

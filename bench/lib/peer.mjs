// What the benchmarks that measure the program against its peer (the same built front-end in
// Chromium) or sample the program's processes share: the check that both sides show the same
// build, the process table read from /proc, and the peer's file server with its stand-in
// command channel.
import { createServer } from 'node:http'
import { existsSync, readFileSync, readdirSync, readlinkSync, statSync } from 'node:fs'
import path from 'node:path'

import { programPath } from '../../tests/program/shell.mjs'

// Stops with `fail` unless the program, the built front-end in `distDir` and Chromium are there
// and the program embeds that very front-end (Vite names the bundle after a hash of its
// content; the program's resource table holds the name), so that the peer shows what the
// program shows. Returns the built index.html.
export function checkBuiltPeer({ fail, distDir, chromiumPath }) {
  for (const [what, file] of [
    ['the program', programPath],
    ['the built front-end', path.join(distDir, 'index.html')],
    ['Chromium', chromiumPath],
  ])
    if (!existsSync(file)) fail(`${what} is missing (${file}); build with scripts/build.sh first`)
  const distIndex = readFileSync(path.join(distDir, 'index.html'), 'utf8')
  const bundle = /src="\/(assets\/[^"]+\.js)"/.exec(distIndex)?.[1]
  if (!bundle) fail(`no script bundle named in ${path.join(distDir, 'index.html')}`)
  if (!readFileSync(programPath).includes(path.basename(bundle, '.js')))
    fail(`${programPath} does not embed ${bundle}: the front-end was rebuilt after the program; build again`)
  return distIndex
}

// ---------------------------------------------------------------------------------------------
// Processes

export function readStat(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8')
    // pid (comm) state ppid pgrp ...: comm may hold spaces and parentheses, so read after the last ")".
    const comm = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'))
    const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ')
    // Fields from "state" on: utime and stime are the 12th and 13th.
    return { pid, comm, state: f[0], ppid: Number(f[1]), pgrp: Number(f[2]), ticks: Number(f[11]) + Number(f[12]) }
  } catch {
    return null // ended meanwhile
  }
}

// Every live (not zombie) process.
export function allProcesses() {
  const list = []
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue
    const stat = readStat(Number(entry))
    if (stat && stat.state !== 'Z') list.push(stat)
  }
  return list
}

// `roots` and every live descendant of them, among `all`.
export function withDescendants(roots, all = allProcesses()) {
  const members = new Set(roots)
  for (let grown = true; grown;) {
    grown = false
    for (const p of all)
      if (!members.has(p.pid) && members.has(p.ppid)) {
        members.add(p.pid)
        grown = true
      }
  }
  return [...members]
}

// Resident (RSS) and proportional (PSS) set size of one process in KiB, and the name of its
// executable; null once it has ended.
export function processMemory(pid) {
  let rollup
  try {
    rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8')
  } catch {
    return null
  }
  const rssKiB = Number(/^Rss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0)
  const pssKiB = Number(/^Pss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0)
  let name
  try {
    name = path.basename(readlinkSync(`/proc/${pid}/exe`)).replace(/ \(deleted\)$/, '')
  } catch {
    name = '?'
  }
  return { rssKiB, pssKiB, name }
}

// ---------------------------------------------------------------------------------------------
// The peer's file server

const types = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
  '.json': 'application/json',
}

// The stand-in's `invoke`: sends each call to the server below and hands back its answer, as
// the shell's channel does. A page script of its own is left to the caller, for `listen`.
export const standInInvoke = `function invoke(name, args) {
    return fetch('/__invoke', {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ name: name, args: args === undefined ? {} : args })
    }).then(function (r) { return r.json(); })
      .then(function (m) { if ('error' in m) throw m.error; return m.ok; });
  }`

// Serves `distDir` on loopback with `peerIndex` for index.html and every unknown path. A POST
// to /__invoke is answered with what `answer(body, arrivedAt)` returns ({ ok } or { error }),
// `arrivedAt` being the hrtime at which the call came in.
export function servePeer({ distDir, peerIndex, answer }) {
  const server = createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1')
    if (url.pathname === '/__invoke' && req.method === 'POST') {
      const arrived = process.hrtime.bigint()
      let body = ''
      req.setEncoding('utf8')
      req.on('data', (d) => (body += d))
      req.on('end', () => {
        const reply = answer(body, arrived)
        res.writeHead(200, { 'content-type': 'application/json' })
        res.end(JSON.stringify(reply))
      })
      return
    }
    let file
    try {
      file = path.join(distDir, decodeURIComponent(url.pathname))
    } catch {
      res.writeHead(400).end()
      return
    }
    const isFile = file.startsWith(distDir + path.sep) && statSync(file, { throwIfNoEntry: false })?.isFile()
    if (!isFile || file === path.join(distDir, 'index.html')) {
      res.writeHead(200, { 'content-type': 'text/html' })
      res.end(peerIndex)
      return
    }
    res.writeHead(200, { 'content-type': types[path.extname(file)] ?? 'application/octet-stream' })
    res.end(readFileSync(file))
  })
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)))
}

// Chromium's switches for the peer in app mode: drawn in software, the window the program's
// size, nothing fetched or synchronised beside the page. The profile and the page are the caller's.
export const peerChromiumFlags = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--no-default-browser-check',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--window-size=1200,800',
]

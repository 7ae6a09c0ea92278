// An autosave the host cannot open for a while (no descriptor left, access refused) is the DJ's
// crashed set all the same: it must keep its name, so that recovery is offered again, and load
// once it can be read.
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { chmodSync, mkdirSync, readdirSync, readFileSync } from 'node:fs'
import path from 'node:path'
import { describe, test } from 'node:test'
import WebSocket from 'ws'
import { Host, makeFolders } from '../lib/host.mjs'

const crashedSet = {
  id: 'p-crash',
  name: 'Saturday, before the crash',
  createdAt: '2026-03-07T22:00:00.000Z',
  updatedAt: '2026-03-07T23:40:00.000Z',
  tracks: [
    {
      id: 't-1',
      title: 'Last one played',
      artist: 'Someone',
      deckId: 'deck-1',
      order: 1,
      isPlaying: true,
      playHistory: [{ startedAt: '2026-03-07T23:38:00.000Z' }],
    },
  ],
}

// The autosave and whatever a load may have set aside beside it.
const autosaveNames = (host) =>
  readdirSync(host.folders.dataDir)
    .filter((name) => name.startsWith('autosave'))
    .sort()

// Resolves once the host's error output matches `pattern`.
function stderrShows(host, pattern, timeoutMs = 10000) {
  return new Promise((resolve, reject) => {
    const check = () => {
      if (!pattern.test(host.stderr)) return false
      clearTimeout(timer)
      host.proc.stderr.off('data', check)
      resolve()
      return true
    }
    const timer = setTimeout(() => {
      host.proc.stderr.off('data', check)
      reject(new Error(`the host's error output never showed ${pattern}: ${host.stderr}`))
    }, timeoutMs)
    if (!check()) host.proc.stderr.on('data', check)
  })
}

// Calls load_autosave until it answers the set (the host frees what held it as it notices).
async function loadsOnceItCan(host, timeoutMs = 10000) {
  const until = Date.now() + timeoutMs
  let answer = await host.call('load_autosave')
  while ('error' in answer && Date.now() < until) {
    await new Promise((resolve) => setTimeout(resolve, 50))
    answer = await host.call('load_autosave')
  }
  assert.equal(answer.error, undefined)
  assert.deepEqual(answer.ok.playlist, crashedSet)
}

async function refusedButKept(host, error) {
  const answer = await host.call('load_autosave')
  assert.equal(answer.error, error, answer.raw)
  assert.equal(await host.ok('has_autosave'), true)
  assert.deepEqual(autosaveNames(host), ['autosave.json'])
}

describe('an autosave the host cannot open', () => {
  test('with every descriptor held by idle overlay clients, keeps its name and loads once they go', async () => {
    // A few descriptors above the host's own: the overlay clients take the rest.
    const host = new Host({ limits: ['-n 24'] })
    const clients = []
    try {
      assert.equal(await host.ok('save_autosave', { playlist: crashedSet }), null)
      const { port } = (await host.waitForEvent('ws:server-status')).payload
      const exhausted = stderrShows(host, /accept error: Too many open files/)
      // As many clients as the server admits; those it cannot accept wait in its queue.
      for (let i = 0; i < 20; i++) {
        const client = new WebSocket(`ws://127.0.0.1:${port}`)
        client.on('error', () => {})
        clients.push(client)
      }
      await exhausted
      await refusedButKept(host, 'Failed to read autosave: Too many open files')

      for (const client of clients) client.terminate()
      await loadsOnceItCan(host)
      assert.deepEqual(autosaveNames(host), ['autosave.json'])
    } finally {
      for (const client of clients) client.terminate()
      assert.equal((await host.close()).code, 0)
    }
  })

  test('with mode 000, for a user who is not root, keeps its name and loads once it may be read', async () => {
    const folders = makeFolders()
    // Root reads any file: the host then runs as an ordinary user, in folders of that user's own.
    const wrapper = []
    if (process.getuid() === 0) {
      const user = 65534
      chmodSync(folders.root, 0o755)
      for (const name of ['home', 'data', 'state']) mkdirSync(path.join(folders.root, name), { recursive: true })
      execFileSync('chown', ['-R', `${user}:${user}`, ...['home', 'data', 'state'].map((n) => path.join(folders.root, n))])
      wrapper.push('setpriv', `--reuid=${user}`, `--regid=${user}`, '--clear-groups')
    }
    const host = new Host({ folders, wrapper })
    try {
      assert.equal(await host.ok('save_autosave', { playlist: crashedSet }), null)
      const file = path.join(folders.dataDir, 'autosave.json')
      const saved = readFileSync(file)
      chmodSync(file, 0o000)
      await refusedButKept(host, 'Failed to read autosave: Permission denied')

      chmodSync(file, 0o600)
      await loadsOnceItCan(host)
      assert.deepEqual(readFileSync(file), saved)
    } finally {
      assert.equal((await host.close()).code, 0)
    }
  })
})

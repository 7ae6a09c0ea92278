// Runs alone (run.mjs): the start must reach its overlay server within a bound of wall time.
// OpenGL drivers that misbehave as they load, with the program asked to leave WebKit its own
// drawing policy (which would set OpenGL up): a driver that hangs, one that spins the CPU, one
// that forks a child that spins, one that forks a child and waits for it. Whatever the driver
// does, and whatever the launcher left SIGALRM and SIGCHLD as (an ignored signal stays ignored
// through exec), the start has the overlay server listening within 20 s, draws in software, and
// once the program has ended no process it started, or its drivers forked, is left.
import assert from 'node:assert/strict'
import { chmodSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { after, test } from 'node:test'

import { buildDir } from '../lib/host.mjs'
import { pollUntil, programPath, shellsOnOneDisplay } from './shell.mjs'

const run = shellsOnOneDisplay()

// EGL vendors built with the tests, each the only one GLVND is named.
const vendor = (name) => path.join(buildDir, 'tests', `${name}_egl_vendor.json`)
const launchers = mkdtempSync(path.join(tmpdir(), 'tarvelo-launcher-'))
after(() => rmSync(launchers, { recursive: true, force: true }))

// A launcher that ignores `signal`, then executes the program in its own place.
function launcherIgnoring(signal) {
  const file = path.join(launchers, `ignore-${signal}.sh`)
  writeFileSync(file, `#!/bin/sh\ntrap '' ${signal}\nexec '${programPath}' "$@"\n`)
  chmodSync(file, 0o755)
  return file
}

// The processes of session `sid` that still run, with their names. The program is started as the
// leader of a session of its own: whatever it starts, and whatever that forks, stays in it,
// whatever process group it moves to.
function runningInSession(sid) {
  const found = []
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8')
      const [state, , , session] = stat.slice(stat.lastIndexOf(')') + 2).split(' ')
      if (state !== 'Z' && Number(session) === sid) found.push(`${entry} ${stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'))}`)
    } catch {
      // gone meanwhile
    }
  }
  return found
}

const drawnInSoftware = 'OpenGL (EGL) does not start on this machine: the window is drawn in software'
const launchedBy = {
  'a plain launcher': () => programPath,
  'a launcher that ignores SIGALRM': () => launcherIgnoring('ALRM'),
  'a launcher that ignores SIGCHLD': () => launcherIgnoring('CHLD'),
}
const cases = [
  { driver: 'hangs', vendor: 'hanging', launchers: ['a plain launcher', 'a launcher that ignores SIGALRM'] },
  ...[
    { driver: 'spins', vendor: 'spinning' },
    { driver: 'forks a child that spins', vendor: 'forking' },
    { driver: 'forks a child and waits for it', vendor: 'forking_waiting' },
  ].map((c) => ({ ...c, launchers: ['a plain launcher', 'a launcher that ignores SIGCHLD'] })),
]

for (const { driver, vendor: name, launchers: which } of cases) {
  for (const launcher of which) {
    test(`a driver that ${driver}, with ${launcher}: the overlay server listens within 20 s, in software, and nothing is left`, async () => {
      const started = Date.now()
      const shell = run.start({
        env: { TARVELO_SOFTWARE_DRAWING: '0', __EGL_VENDOR_LIBRARY_FILENAMES: vendor(name) },
        program: launchedBy[launcher](),
      })
      const sid = shell.proc.pid
      try {
        await shell.waitForLine((l) => l.startsWith('WebSocket + HTTP overlay server listening'), 'the overlay server', 20000)
        const took = Date.now() - started
        assert.ok(took < 20000, `the overlay server listened after ${took} ms`)
        assert.ok(shell.lines.includes(drawnInSoftware), shell.lines.join('\n'))
        // The program alone is ended: what it started must end with it.
        process.kill(shell.proc.pid, 'SIGTERM')
        await shell.exited
        const gone = await pollUntil(() => runningInSession(sid).length === 0, 5000)
        assert.ok(gone, `left running: ${runningInSession(sid).join(', ')}`)
      } finally {
        for (const left of runningInSession(sid)) process.kill(Number(left.split(' ')[0]), 'SIGKILL')
        // The next case binds the same overlay ports.
        assert.ok(await shell.stop(), 'the program left processes behind')
      }
    })
  }
}

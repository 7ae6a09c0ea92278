// An OpenGL driver that hangs as it loads, with the program asked to leave WebKit its own drawing
// policy (which would set OpenGL up): the start waits a few seconds for an answer, draws in
// software, and leaves none of the processes it asked behind, whether or not the launcher left
// SIGALRM ignored (an ignored signal stays ignored through exec).
import assert from 'node:assert/strict'
import { chmodSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { after, test } from 'node:test'

import { buildDir } from '../lib/host.mjs'
import { programPath, shellsOnOneDisplay } from './shell.mjs'

const run = shellsOnOneDisplay()

// An EGL vendor whose loading never returns (built with the tests), the only one GLVND is named.
const hangingVendor = path.join(buildDir, 'tests', 'hanging_egl_vendor.json')
const launchers = mkdtempSync(path.join(tmpdir(), 'tarvelo-launcher-'))
after(() => rmSync(launchers, { recursive: true, force: true }))

function launcherIgnoringAlarm() {
  const file = path.join(launchers, 'ignore-alarm.sh')
  writeFileSync(file, `#!/bin/sh\ntrap '' ALRM\nexec '${programPath}' "$@"\n`)
  chmodSync(file, 0o755)
  return file
}

// The program's children that run the program itself (the ones it forks to ask OpenGL), zombies
// too: told by the name in their status, which a zombie keeps.
function programChildren(ppid) {
  const name = path.basename(programPath).slice(0, 15)
  return readdirSync('/proc')
    .filter((e) => /^\d+$/.test(e))
    .filter((e) => {
      try {
        const stat = readFileSync(`/proc/${e}/stat`, 'utf8')
        const [, parent] = stat.slice(stat.lastIndexOf(')') + 2).split(' ')
        return Number(parent) === ppid && stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')) === name
      } catch {
        return false
      }
    })
    .map(Number)
}

const cases = [
  { launcher: 'a plain launcher', program: () => programPath },
  { launcher: 'a launcher that ignores SIGALRM', program: launcherIgnoringAlarm },
]

for (const { launcher, program } of cases) {
  test(`with ${launcher}, the overlay server listens within seconds and the window is drawn in software`, async () => {
    const shell = run.start({
      env: { TARVELO_SOFTWARE_DRAWING: '0', __EGL_VENDOR_LIBRARY_FILENAMES: hangingVendor },
      program: program(),
    })
    try {
      // OpenGL is asked on the GPU, then on its software rasteriser: each question has a few
      // seconds (a start that waited for the driver took 31 s, or for ever).
      await shell.waitForLine((l) => l.startsWith('WebSocket + HTTP overlay server listening'), 'the overlay server', 20000)
      assert.ok(
        shell.lines.includes('OpenGL (EGL) does not start on this machine: the window is drawn in software'),
        shell.lines.join('\n'),
      )
      assert.deepEqual(programChildren(shell.proc.pid), [])
    } finally {
      // The next case binds the same overlay ports.
      assert.ok(await shell.stop(), 'the program left processes behind')
    }
  })
}

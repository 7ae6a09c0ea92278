// How the window is drawn, seen from outside: on a virtual display the program draws in software,
// and when WebKit's own drawing policy is in force and the page's process crashes, the page comes
// back, drawn in software, with its command calls served.
import assert from 'node:assert/strict'
import { readFileSync, readdirSync } from 'node:fs'
import { test } from 'node:test'

import { pollUntil, shellsOnOneDisplay } from './shell.mjs'

const run = shellsOnOneDisplay()
const start = (env = {}) => run.start({ env })

function childrenOf(ppid) {
  return readdirSync('/proc')
    .filter((e) => /^\d+$/.test(e))
    .filter((e) => {
      try {
        const stat = readFileSync(`/proc/${e}/stat`, 'utf8')
        const [state, parent] = stat.slice(stat.lastIndexOf(')') + 2).split(' ')
        return state !== 'Z' && Number(parent) === ppid
      } catch {
        return false
      }
    })
    .map(Number)
}

const webProcessOf = (shell) =>
  childrenOf(shell.proc.pid).find((pid) => {
    try {
      return readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('WebKitWebProcess')
    } catch {
      return false
    }
  })

// Whether `pid` has loaded an OpenGL driver (Mesa's, the only one on these machines).
const hasOpenGLDriver = (pid) => /_mesa\.so|_dri\.so/.test(readFileSync(`/proc/${pid}/maps`, 'utf8'))

const pageReady = (l) => l.includes('[WS Events] Listeners setup complete')
const pageReadyCount = (shell) => shell.lines.filter(pageReady).length

test('on a virtual display the window is drawn in software: the program loads no OpenGL driver', async () => {
  const shell = start()
  await shell.waitForLine(pageReady, 'the page set up', 60000)
  assert.equal(hasOpenGLDriver(shell.proc.pid), false)
})

test("a page process that crashes on WebKit's own policy comes back drawn in software", async () => {
  const shell = start({ TARVELO_SOFTWARE_DRAWING: '0' })
  await shell.waitForLine(pageReady, 'the page set up', 60000)
  // Asked to, the program leaves WebKit its policy even here, which sets up OpenGL.
  assert.equal(hasOpenGLDriver(shell.proc.pid), true)
  const first = webProcessOf(shell)
  assert.ok(first, 'no page process')
  process.kill(first, 'SIGKILL')
  await shell.waitForLine((l) => l.startsWith('Drawing with the GPU failed'), 'the fall-back line', 30000)
  // The page is opened again and its calls (config, overlay status) are served as at start.
  assert.ok(await pollUntil(() => pageReadyCount(shell) === 2, 60000), shell.lines.join('\n'))
  const second = webProcessOf(shell)
  assert.ok(second && second !== first, `page process ${second} after ${first}`)
  assert.equal(shell.lines.filter((l) => l.startsWith('Drawing with the GPU failed')).length, 1)
})

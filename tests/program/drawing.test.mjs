// How the window is drawn, seen from outside: on a virtual display the program draws in software;
// when WebKit's own drawing policy is in force and the page's process crashes, the page comes
// back, drawn in software, with its command calls served; where OpenGL cannot start at all, the
// program draws in software from the start instead of letting WebKit abort it; and settings that
// contradict software drawing do not leave the window blank.
import assert from 'node:assert/strict'
import { readFileSync, readdirSync } from 'node:fs'
import { test } from 'node:test'

import { canScreenshot, pollUntil, screenshot, Shell, shellsOnOneDisplay, startDisplay } from './shell.mjs'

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

test('where OpenGL does not start, a forced WebKit policy gives way to software drawing instead of aborting', async () => {
  // A driver that does not exist: WebKit would abort the program making its EGL display.
  const shell = start({ TARVELO_SOFTWARE_DRAWING: '0', GALLIUM_DRIVER: 'bogus' })
  await shell.waitForLine(pageReady, 'the page set up', 60000)
  assert.ok(shell.lines.includes('OpenGL (EGL) does not start on this machine: the window is drawn in software'), shell.lines.join('\n'))
  assert.equal(shell.proc.exitCode, null)
  assert.equal(shell.proc.signalCode, null)
})

test(
  'GDK_GL=always does not leave a window drawn in software one flat colour',
  { skip: !canScreenshot() && 'no import/convert' },
  async () => {
    // A display of its own: the windows of the other tests would be in the picture.
    const display = await startDisplay()
    const shell = new Shell({ display: display.display, env: { GDK_GL: 'always' } })
    try {
      await shell.waitForLine(pageReady, 'the page set up', 60000)
      assert.ok(await screenshot(display.display, 'drawing-gdk-gl-always.png', 30000), 'the window shows nothing but a flat colour')
    } finally {
      assert.ok(await shell.stop(), 'the program left processes behind')
      assert.ok(await display.stop(), 'Xvfb did not end')
    }
  },
)

// The shell's own facilities driven for real through the probe page (TARVELO_PROBE_MODE=shell):
// the security policy, open_url with a stand-in default program, the file dialogs and message
// boxes, the page's alert and confirm as native boxes, clicks on links with Ctrl or Shift or a
// new-window target, and navigations away from the origin (a dropped file among them). The
// test plays the person: it closes the boxes the page waits in and clicks where the page says.
import assert from 'node:assert/strict'
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs'
import path from 'node:path'
import { after, before, test } from 'node:test'

import { makeFolders } from '../lib/host.mjs'
import { Shell, bridgeProbePath, pollUntil, startDisplay } from './shell.mjs'
import { X11Connection, keysyms, windowsTitled } from './x11.mjs'

const probeBuilt = existsSync(bridgeProbePath)
let display
let shell
let x11
let openedFile
let inheritedFile
// The environment switches the program sets for itself to draw in software.
const drawingSwitches = ['GDK_GL', 'WEBKIT_DISABLE_DMABUF_RENDERER', 'WEBKIT_WEB_RENDER_DEVICE_FILE']
let folder
const actions = []

// A stand-in for the system's default program for http, https, mailto and tel addresses,
// registered the way the desktop registers one: a desktop file and the default-applications list.
function installOpener(folders) {
  const applications = path.join(folders.env.XDG_DATA_HOME, 'applications')
  const config = path.join(folders.root, 'config')
  mkdirSync(applications, { recursive: true })
  mkdirSync(config, { recursive: true })
  openedFile = path.join(folders.root, 'opened.txt')
  const handler = path.join(folders.root, 'opener.sh')
  inheritedFile = path.join(folders.root, 'inherited.txt')
  // It also notes which of the program's own drawing switches reached it.
  writeFileSync(
    handler,
    `#!/bin/sh\nprintf '%s\\n' "$1" >> '${openedFile}'\n` +
      `env | grep -E '^(${drawingSwitches.join('|')})=' >> '${inheritedFile}'\n` +
      `exit 0\n`,
  )
  chmodSync(handler, 0o755)
  const schemes = ['http', 'https', 'mailto', 'tel'].map((s) => `x-scheme-handler/${s}`)
  writeFileSync(
    path.join(applications, 'tarvelo-test-opener.desktop'),
    `[Desktop Entry]\nType=Application\nName=Test opener\nExec=${handler} %u\nNoDisplay=true\nMimeType=${schemes.join(';')};\n`,
  )
  writeFileSync(
    path.join(config, 'mimeapps.list'),
    `[Default Applications]\n${schemes.map((s) => `${s}=tarvelo-test-opener.desktop`).join('\n')}\n`,
  )
  return { XDG_CONFIG_HOME: config }
}

const opened = () => (existsSync(openedFile) ? readFileSync(openedFile, 'utf8').split('\n').filter(Boolean) : [])

// Carries out the page's "step" lines one at a time, in order.
async function act(line) {
  const m = /\[Tarvelo\] step (\w+)(?: (.*))?$/.exec(line)
  if (!m) return
  const [, what, rest] = m
  const main = windowsTitled(display.display, 'Tarvelo').find((w) => w.width === 1200 && w.height === 800)
  if (what === 'alert' || what === 'confirm') {
    let box
    const shown = await pollUntil(() => {
      box = windowsTitled(display.display, 'Tarvelo').find((w) => w.id !== main?.id)
      return Boolean(box)
    }, 10000)
    actions.push({ what, shown })
    if (box) await x11.closeWindow(box.id)
  } else if (what === 'click') {
    const [x, y, keys, href] = rest.split(' ')
    const hold = keys === 'ctrl' ? [keysyms.controlLeft] : keys === 'shift' ? [keysyms.shiftLeft] : []
    await x11.click(main.x + Number(x), main.y + Number(y), { holdKeysyms: hold })
    actions.push({ what, keys, href })
  }
}

before(async () => {
  if (!probeBuilt) return
  display = await startDisplay()
  x11 = await X11Connection.open(display.display)
  const folders = makeFolders()
  folder = path.join(folders.root, 'files')
  mkdirSync(folder)
  writeFileSync(path.join(folder, 'set list é.JSON'), '{}')
  const env = { ...installOpener(folders), TARVELO_PROBE_MODE: 'shell', TARVELO_PROBE_FOLDER: folder }
  shell = new Shell({ display: display.display, program: bridgeProbePath, folders, env })
  let queue = Promise.resolve()
  shell.watch((line) => {
    queue = queue.then(() => act(line)).catch((e) => actions.push({ error: String(e) }))
  })
})

after(async () => {
  x11?.close()
  if (shell) assert.ok(await shell.stop(), 'the probe left processes behind')
  if (display) assert.ok(await display.stop(), 'Xvfb did not end')
})

test(
  'the shell enforces the policy, the opener rule and the navigation rule, and runs the dialogs',
  { skip: !probeBuilt && 'probe not built (unit tests off)' },
  async () => {
    const summary = await shell.waitForPageLine('checks done ', 90000)
    const checks = shell.lines.filter((l) => l.includes('[Tarvelo] check '))
    const failed = checks.filter((l) => !l.endsWith(' ok'))
    assert.deepEqual(failed, [], `failed checks:\n${failed.join('\n')}\nactions: ${JSON.stringify(actions)}`)
    assert.equal(checks.length, 26, `${checks.length} checks reported:\n${checks.join('\n')}`)
    assert.equal(summary, `checks done ${checks.length}/${checks.length}`)
    assert.deepEqual(
      actions.filter((a) => a.what === 'alert' || a.what === 'confirm'),
      [
        { what: 'alert', shown: true },
        { what: 'confirm', shown: true },
      ],
    )

    // The page's last act is a load of its own origin; any load that a refused navigation had
    // started would have been reported before it. The page's line comes from the web process,
    // the load reports from the program once the web process has told it, often later: the
    // reload's own commit report closes the list.
    const last = 'tarvelo://localhost/?after-navigation'
    await shell.waitForPageLine(`reloaded at ${last}`, 30000)
    await shell.waitForLine((l) => l.endsWith(`[Tarvelo] probe load-committed ${last}`), 'the reload to be committed', 30000)
    const started = shell.lines.filter((l) => l.includes('[Tarvelo] probe load-started '))
    const committed = shell.lines.filter((l) => l.includes('[Tarvelo] probe load-committed ')).map((l) => l.split('load-committed ')[1])
    assert.equal(started.length, 1, started.join('\n'))
    assert.deepEqual(committed, [last])
  },
)

test('only the allowed addresses reached the default program', { skip: !probeBuilt && 'probe not built (unit tests off)' }, async () => {
  const expected = [
    'https://example.com/about?x=1#y',
    'http://example.com/plain',
    'tel:+33123456789',
    'https://example.com/ctrl-click',
    'https://example.com/shift-click',
    'https://example.com/new-window',
  ]
  const arrived = await pollUntil(
    () => expected.every((u) => opened().includes(u)) && opened().some((u) => /^mailto:dj@example\.com$/i.test(u)),
    15000,
  )
  assert.ok(arrived, `opened: ${JSON.stringify(opened())}`)
  const unexpected = opened().filter((u) => !expected.includes(u) && !/^mailto:dj@example\.com$/i.test(u))
  assert.deepEqual(unexpected, [], 'refused addresses reached the default program')
  // The program's drawing switches are its own: the default program must not inherit them.
  const inherited = existsSync(inheritedFile) ? readFileSync(inheritedFile, 'utf8').split('\n').filter(Boolean) : []
  assert.deepEqual(
    inherited.filter((l) => !(l.split('=')[0] in process.env)),
    [],
  )
})

// `cmake --install` into a fresh prefix gives a desktop application: the program, a valid
// desktop entry and the icons in the hicolor theme; the installed program, started the way
// the entry says, shows its embedded front-end.
import assert from 'node:assert/strict'
import { spawnSync } from 'node:child_process'
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { after, before, test } from 'node:test'

import { buildDir, makeFolders, repoRoot } from '../lib/host.mjs'
import { WebDriver, driverPath } from '../lib/webdriver.mjs'
import { programPath, startDisplay } from './shell.mjs'

const manifest = JSON.parse(readFileSync(path.join(repoRoot, 'manifest', 'tarvelo.json'), 'utf8'))
const id = manifest.identifier
const haveValidator = spawnSync('sh', ['-c', 'command -v desktop-file-validate'], { stdio: 'ignore' }).status === 0
const haveDriver = spawnSync('sh', ['-c', `command -v ${driverPath}`], { stdio: 'ignore' }).status === 0
let prefix
let installed

before(() => {
  if (!existsSync(programPath)) return
  prefix = mkdtempSync(path.join(tmpdir(), 'tarvelo-install-'))
  installed = spawnSync('cmake', ['--install', buildDir, '--prefix', prefix], { encoding: 'utf8', timeout: 120000 })
})

after(() => {
  if (prefix) rmSync(prefix, { recursive: true, force: true })
})

const entryPath = () => path.join(prefix, 'share', 'applications', `${id}.desktop`)

// The desktop entry's keys of its [Desktop Entry] group.
function entryKeys() {
  const keys = {}
  for (const line of readFileSync(entryPath(), 'utf8').split('\n')) {
    const m = /^([A-Za-z]+)=(.*)$/.exec(line)
    if (m) keys[m[1]] = m[2]
  }
  return keys
}

// Width and height of a PNG file, from its header chunk.
function pngSize(file) {
  const bytes = readFileSync(file)
  assert.equal(bytes.subarray(1, 4).toString('latin1'), 'PNG', `${file} is not a PNG picture`)
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)]
}

test(
  'the install puts the program, the entry and the icons under the prefix',
  { skip: !existsSync(programPath) && 'program not built' },
  () => {
    assert.equal(installed.status, 0, installed.stdout + installed.stderr)
    assert.ok(existsSync(path.join(prefix, 'bin', 'tarvelo')), 'no bin/tarvelo')
    assert.deepEqual(entryKeys(), {
      Type: 'Application',
      Name: manifest.productName,
      Comment: 'Real-time playlist display for DJs',
      Icon: id,
      Exec: 'tarvelo',
      Terminal: 'false',
      Categories: 'AudioVideo;Audio;',
    })
    // Every size the manifest lists (32, 128, 256 for 128 at double density, 512), each the size
    // of its folder.
    const sides = manifest.icons.map((icon) => Number(/^icons\/icon-(\d+)\.png$/.exec(icon)[1]))
    assert.deepEqual(sides, [32, 128, 256, 512])
    for (const side of sides) {
      const icon = path.join(prefix, 'share', 'icons', 'hicolor', `${side}x${side}`, 'apps', `${id}.png`)
      assert.ok(existsSync(icon), `no ${side}x${side} icon`)
      assert.deepEqual(pngSize(icon), [side, side])
    }
  },
)

test(
  'the desktop entry is valid',
  { skip: (!existsSync(programPath) && 'program not built') || (!haveValidator && 'no desktop-file-validate (desktop-file-utils)') },
  () => {
    const check = spawnSync('desktop-file-validate', [entryPath()], { encoding: 'utf8', timeout: 30000 })
    assert.equal(check.status, 0, check.stdout + check.stderr)
    assert.equal(check.stdout + check.stderr, '', 'the validator has remarks')
  },
)

// The installed program is started by WebKitWebDriver (the entry's Exec found on the PATH),
// which then looks into the page it shows: its embedded front-end, mounted and answered by the
// back end.
test(
  'the installed program, started as the entry says, shows its embedded front-end',
  { skip: (!existsSync(programPath) && 'program not built') || (!haveDriver && 'no WebKitWebDriver (webkit2gtk-driver)') },
  async () => {
    const bin = path.join(prefix, 'bin')
    const exec = entryKeys().Exec.split(' ')[0]
    const found = spawnSync('sh', ['-c', `command -v ${exec}`], {
      env: { ...process.env, PATH: `${bin}:${process.env.PATH}` },
      encoding: 'utf8',
    })
    assert.equal(found.stdout.trim(), path.join(bin, 'tarvelo'))
    const display = await startDisplay()
    const folders = makeFolders()
    const driver = await WebDriver.start({ env: { ...folders.env, DISPLAY: display.display, TARVELO_AUTOMATION: '1' } })
    try {
      const session = await driver.newSession(found.stdout.trim())
      assert.equal(await session.url(), 'tarvelo://localhost/')
      await session.waitForElements(10000)
      assert.ok(await session.findElement('css selector', '#app > *'), 'the front-end did not mount')
      const answer = await session.executeAsync(
        `const done = arguments[arguments.length - 1];
       window.__TARVELO__.invoke('get_ws_status').then((ok) => done({ ok }), (error) => done({ error: String(error) }));`,
      )
      assert.equal(typeof answer.ok?.ready, 'boolean', JSON.stringify(answer))
      await session.delete()
    } finally {
      assert.ok(await driver.stop(), 'the installed program left processes behind')
      folders.cleanup()
      assert.ok(await display.stop(), 'Xvfb did not end')
    }
  },
)

// WebKitWebDriver drives the real page in the program's own web view: the driver starts the
// program (TARVELO_AUTOMATION=1 in its environment), the session gets the main window's page,
// finds an element of it and calls the shell's bridge from a script. Without the variable the
// program accepts no session.
import assert from 'node:assert/strict'
import { spawnSync } from 'node:child_process'
import { after, before, test } from 'node:test'

import { makeFolders } from '../lib/host.mjs'
import { WebDriver, driverPath } from '../lib/webdriver.mjs'
import { programPath, startDisplay } from './shell.mjs'

const haveDriver = spawnSync('sh', ['-c', `command -v ${driverPath}`], { stdio: 'ignore' }).status === 0
const skip = !haveDriver && 'no WebKitWebDriver (webkit2gtk-driver)'
let display

before(async () => {
  if (haveDriver) display = await startDisplay()
})

after(async () => {
  if (display) assert.ok(await display.stop(), 'Xvfb did not end')
})

// Runs `body` with a driver started with `env` on the test display, then ends the driver and
// every process it started.
async function withDriver(env, body) {
  const folders = makeFolders()
  const driver = await WebDriver.start({ env: { ...folders.env, DISPLAY: display.display, ...env } })
  try {
    await body(driver)
  } finally {
    assert.ok(await driver.stop(), 'the driver or the program left processes behind')
    folders.cleanup()
  }
}

test("a WebDriver session drives the page in the program's web view", { skip }, () =>
  withDriver({ TARVELO_AUTOMATION: '1' }, async (driver) => {
    const session = await driver.newSession(programPath)
    assert.equal(await session.url(), 'tarvelo://localhost/')
    await session.waitForElements(10000)
    // The mount point of the front-end, filled once the page's scripts ran.
    assert.ok(await session.findElement('css selector', '#app > *'), 'the front-end did not mount')
    const answer = await session.executeAsync(
      `const done = arguments[arguments.length - 1];
       window.__TARVELO__.invoke('get_ws_status').then((ok) => done({ ok }), (error) => done({ error: String(error) }));`,
    )
    // The driver hands the value back with its keys in its own order.
    assert.deepEqual(Object.keys(answer.ok ?? {}).sort(), ['connected_clients', 'port', 'ready'], JSON.stringify(answer))
    assert.equal(typeof answer.ok.ready, 'boolean')
    await session.delete()
  }),
)

test('without TARVELO_AUTOMATION=1 the program accepts no session (none within 10 s)', { skip }, () =>
  withDriver({ TARVELO_AUTOMATION: undefined }, async (driver) => {
    // With automation allowed a session is made in about 2 s; here the driver gets none.
    await assert.rejects(driver.newSession(programPath, [], 10000), /TimeoutError|aborted/)
  }),
)

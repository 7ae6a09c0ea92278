// The command bridge and the event delivery of the shell, driven for real: the shell runs a
// probe page against a probe command table, and the page reports each check it made.
import assert from 'node:assert/strict'
import { existsSync } from 'node:fs'
import { after, before, test } from 'node:test'

import { Shell, bridgeProbePath, startDisplay } from './shell.mjs'

const probeBuilt = existsSync(bridgeProbePath)
let display
let shell

before(async () => {
  if (!probeBuilt) return
  display = await startDisplay()
  shell = new Shell({ display: display.display, program: bridgeProbePath })
})

after(async () => {
  if (shell) assert.ok(await shell.stop(), 'the probe left processes behind')
  if (display) assert.ok(await display.stop(), 'Xvfb did not end')
})

test(
  'the page gets its files, reaches the commands and hears the events through the bridge',
  { skip: !probeBuilt && 'probe not built (unit tests off)' },
  async () => {
    const summary = await shell.waitForPageLine('checks done ', 60000)
    const checks = shell.lines.filter((l) => l.includes('[Tarvelo] check '))
    const failed = checks.filter((l) => !l.endsWith(' ok'))
    assert.deepEqual(failed, [], `failed checks:\n${failed.join('\n')}`)
    // Every check of the probe page (tests/probe/page/probe.js) reported; none was lost.
    assert.equal(checks.length, 30, `${checks.length} checks reported`)
    assert.equal(summary, `checks done ${checks.length}/${checks.length}`)
  },
)

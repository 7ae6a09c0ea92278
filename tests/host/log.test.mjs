import assert from 'node:assert/strict'
import { readdirSync, readFileSync, writeFileSync, mkdirSync } from 'node:fs'
import path from 'node:path'
import { test } from 'node:test'
import { spawnSync } from 'node:child_process'
import { Host, buildDir, makeFolders } from '../lib/host.mjs'

test('session log: header, first line, log commands and their echo', async () => {
  const host = new Host()
  try {
    const started = await host.waitForConsole((l) => l.startsWith('Log session started: '))
    const logPath = started.slice('Log session started: '.length)
    assert.equal(await host.ok('get_log_path'), logPath)
    assert.match(path.basename(logPath), /^trvl_log_\d{14}\.log$/)
    assert.equal(path.dirname(logPath), host.folders.logDir)

    assert.equal(await host.ok('log_info', { category: 'CONFIG', message: 'one', details: null }), null)
    assert.equal(await host.ok('log_warning', { category: 'C', message: 'two', details: '' }), null)
    assert.equal(await host.ok('log_error', { category: 'C', message: 'a\r\nb', details: 'x ] - y' }), null)
    assert.equal(await host.ok('log_action', { category: 'TRACK', action: 'Play', logSession: 'ignored' }), null)

    // Rejected calls write nothing.
    const rejected = [
      ['log_info', { category: 'C', message: 'bad', details: 3 }],
      ['log_info', { category: 'C' }],
      ['log_action', { category: 'C', message: 'not the key' }],
      ['LOG_INFO', { category: 'C', message: 'bad' }],
      ['log_info ', { category: 'C', message: 'bad' }],
    ]
    for (const [cmd, args] of rejected) {
      const answer = await host.call(cmd, args)
      assert.ok(typeof answer.error === 'string' && answer.error.length > 0, `${cmd} must be rejected`)
    }

    const lines = readFileSync(logPath, 'utf8').split('\n')
    assert.equal(lines[1], 'Tarvelo - Session Log')
    assert.equal(lines[4], `Log file: ${logPath}`)
    const entries = lines.slice(7, -1).map((l) => l.replace(/^\[\d\d:\d\d:\d\d\.\d{3}\] \[\+\d\d:\d\d:\d\d\.\d{3}\] /, ''))
    assert.deepEqual(entries, [
      '[INFO] [APP] Application started - Version 0.7.0',
      '[INFO] [CONFIG] one',
      '[WARN] [C] two - ',
      '[ERROR] [C] a\\r\\nb - x ] - y',
      '[ACTION] [TRACK] Play',
    ])
    // Every entry line is echoed to standard output as written.
    for (const l of lines.slice(7, -1)) assert.ok(host.console.includes(l), `echo of ${l}`)
  } finally {
    assert.equal((await host.close()).code, 0)
  }
})

test('a log folder that cannot be created stops start-up', () => {
  const folders = makeFolders()
  try {
    mkdirSync(path.dirname(folders.logDir), { recursive: true })
    writeFileSync(folders.logDir, 'a file where the folder should be')
    const run = spawnSync(path.join(buildDir, 'tarvelo-headless'), [], { env: folders.env, input: '', timeout: 10000 })
    assert.notEqual(run.status, 0)
    assert.match(run.stderr.toString(), /^Failed to initialize log session: Failed to create log directory: .+/)
    assert.deepEqual(readdirSync(path.dirname(folders.logDir)), ['logs'])
  } finally {
    folders.cleanup()
  }
})

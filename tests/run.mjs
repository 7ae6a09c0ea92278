// Runs program-level test files several at once, each in network and mount namespaces of its own
// (scripts/own-network.sh): there the overlay's fixed ports 9876-9878 are that file's alone, and
// so are the display and the socket file of the Xvfb server it starts (in a /tmp/.X11-unix of its
// own), so files with a display run beside each other like the rest. A file whose tests measure
// wall time or CPU says so in a line of its own starting `// Runs alone` (with the reason): it
// runs while no other file does, since a busy machine would move its figures.
//
//   node run.mjs                        # every *.test.mjs (overlay server: the host's), then
//                                       # overlay_page/ again against the stand-in server
//   node run.mjs host/ e2e/startup.test.mjs
//   node run.mjs --jobs 1 program/      # or TARVELO_TEST_JOBS=1
//
// Each file's output is printed whole when it ends; the closing lines add up every file's.
// Without network namespaces (no `unshare` allowed) the files run one at a time, as they must.
import { spawn, spawnSync } from 'node:child_process'
import { readFileSync, readdirSync, statSync } from 'node:fs'
import { availableParallelism } from 'node:os'
import path from 'node:path'

const testsDir = path.dirname(new URL(import.meta.url).pathname)
const ownNetwork = path.join(testsDir, '..', 'scripts', 'own-network.sh')

function testFiles(entry) {
  const full = path.resolve(testsDir, entry)
  if (!statSync(full).isDirectory()) return [path.relative(testsDir, full)]
  return readdirSync(full, { withFileTypes: true })
    .filter((e) => e.name !== 'node_modules' && e.name !== 'artifacts')
    .flatMap((e) =>
      e.isDirectory()
        ? testFiles(path.join(full, e.name))
        : e.name.endsWith('.test.mjs')
          ? [path.relative(testsDir, path.join(full, e.name))]
          : [],
    )
    .sort()
}

function parseArguments(argv) {
  let jobs = Number(process.env.TARVELO_TEST_JOBS) || 0
  const entries = []
  for (let i = 0; i < argv.length; ++i) {
    if (argv[i] === '--jobs') jobs = Number(argv[++i])
    else entries.push(argv[i])
  }
  if (!Number.isInteger(jobs) || jobs < 0) throw new Error('--jobs wants a whole number')
  return { jobs, entries }
}

// One run: a file with the environment it runs in.
function plannedRuns(entries) {
  if (entries.length > 0) return entries.flatMap(testFiles).map((file) => ({ file, env: {} }))
  // The overlay page is tested against the real server of the headless host; a second pass with
  // a stand-in server also feeds it messages the real server never sends.
  return [
    ...testFiles('.').map((file) => ({ file, env: { TARVELO_OVERLAY_SERVER: 'host' } })),
    ...testFiles('overlay_page').map((file) => ({ file, env: { TARVELO_OVERLAY_SERVER: 'stand-in' } })),
  ]
}

const runsAlone = (file) => /^\/\/ Runs alone\b/m.test(readFileSync(path.join(testsDir, file), 'utf8'))
const namespacesWork = () => spawnSync(ownNetwork, ['true'], { stdio: 'ignore' }).status === 0
const label = ({ file, env }) =>
  file +
  Object.entries(env)
    .map(([k, v]) => ` (${k}=${v})`)
    .join('')

// The reporter node picks by itself: spec on a terminal, TAP otherwise. Both close with the same
// counts, `ℹ tests 12` or `# tests 12`.
const reporter = process.stdout.isTTY ? 'spec' : 'tap'
const countPrefix = reporter === 'spec' ? 'ℹ ' : '# '
const countNames = ['tests', 'suites', 'pass', 'fail', 'cancelled', 'skipped', 'todo']

const children = new Set()

function runOne(run, isolated) {
  const started = Date.now()
  const command = ['node', '--test', '--test-concurrency=1', `--test-reporter=${reporter}`, run.file]
  const [program, ...args] = isolated ? [ownNetwork, ...command] : command
  const child = spawn(program, args, { cwd: testsDir, env: { ...process.env, ...run.env }, stdio: ['ignore', 'pipe', 'pipe'] })
  children.add(child)
  const output = []
  child.stdout.on('data', (d) => output.push(d))
  child.stderr.on('data', (d) => output.push(d))
  return new Promise((resolve) => {
    child.on('close', (code, signal) => {
      children.delete(child)
      const text = Buffer.concat(output).toString()
      const counts = {}
      for (const name of countNames) {
        const found = text.match(new RegExp(`^${countPrefix}${name} (\\d+)$`, 'm'))
        if (found) counts[name] = Number(found[1])
      }
      const passed = code === 0 && counts.tests !== undefined
      const seconds = ((Date.now() - started) / 1000).toFixed(1)
      process.stdout.write(`\n== ${label(run)}: ${passed ? 'passed' : `FAILED (${signal ?? `exit ${code}`})`} in ${seconds} s\n${text}`)
      resolve({ run, passed, counts, seconds })
    })
  })
}

async function runAll(runs, jobs, isolated) {
  const results = []
  // Files that measure time first, one by one, on a quiet machine; then the rest, `jobs` at once.
  for (const run of runs.filter((r) => r.alone)) results.push(await runOne(run, isolated))
  const queue = runs.filter((r) => !r.alone)
  const lane = async () => {
    for (let run = queue.shift(); run; run = queue.shift()) results.push(await runOne(run, isolated))
  }
  await Promise.all(Array.from({ length: Math.min(jobs, queue.length) }, lane))
  return results
}

for (const signal of ['SIGINT', 'SIGTERM']) {
  process.on(signal, () => {
    for (const child of children) child.kill('SIGTERM')
    process.exit(1)
  })
}

const { jobs: asked, entries } = parseArguments(process.argv.slice(2))
const isolated = namespacesWork()
// A file for every two cores, two at the least and four at the most: each file drives a browser
// or a web view that draws in software in several processes of its own, and a page starved of
// its cores misses the tests' waits (a dialog not yet there after 10 s, a WebDriver session not
// started); six at once on eight cores did.
const jobs = !isolated ? 1 : asked || Math.min(Math.max(2, Math.floor(availableParallelism() / 2)), 4)
if (!isolated) console.log('network namespaces are not available here: one file at a time')
const runs = plannedRuns(entries).map((run) => ({ ...run, alone: runsAlone(run.file) }))
const started = Date.now()
const results = await runAll(runs, jobs, isolated)

const failed = results.filter((r) => !r.passed)
const total = Object.fromEntries(countNames.map((name) => [name, results.reduce((sum, r) => sum + (r.counts[name] ?? 0), 0)]))
console.log(`\n== ${results.length} test files, ${jobs} at once; slowest:`)
for (const r of [...results].sort((a, b) => b.seconds - a.seconds).slice(0, 5)) console.log(`   ${r.seconds} s  ${label(r.run)}`)
if (failed.length > 0) console.log(`== failed:\n${failed.map((r) => `   ${label(r.run)}`).join('\n')}`)
for (const name of countNames) console.log(`${countPrefix}${name} ${total[name]}`)
console.log(`${countPrefix}duration_ms ${Date.now() - started}`)
process.exitCode = failed.length > 0 ? 1 : 0

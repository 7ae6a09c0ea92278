// process_image measured the way a user's call travels: the command line written into the
// headless host, the answer line read back; ImageMagick's convert doing the same shrink on the
// same files beside it, in the same run.
//
//   node bench/host_image_bench.mjs BUILD_DIR BENCH_BUILD_DIR [rounds] [--only TEXT] [--busy N]
//
// BENCH_BUILD_DIR holds image_bench, which makes the pictures; the RLE BMP and the QOI are made
// here. Per picture and round: a fresh host, one tiny call (the image library is opened on first
// use), its peak resident set reset, then one call of the picture; growth = peak during the call
// less the resident set before it. convert: wall time and maximum resident set (GNU time) of one
// run. The worst pictures (10000x10000, the largest accepted) are shrunk or refused; the answer
// column says which, and every call runs with an empty temporary folder that must stay empty.
// Then growth across many calls: one host shrinks each everyday picture 20 times in a row; its
// resident set after the 2nd and after the 20th call shows whether memory is kept between calls.
// Last, the headless host's start-up: from its launch to the answer of its first call.
// --only keeps the pictures whose label holds TEXT. --busy runs N busy loops (shells, at the
// ordinary niceness) beside every measurement, as the DJ's other programs load the machine.
import { execFileSync, spawn, spawnSync } from 'node:child_process'
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs'
import { loadavg, tmpdir } from 'node:os'
import path from 'node:path'

const args = process.argv.slice(2)
const onlyAt = args.indexOf('--only')
const only = onlyAt >= 0 ? args.splice(onlyAt, 2)[1] : ''
const busyAt = args.indexOf('--busy')
const busy = busyAt >= 0 ? Number(args.splice(busyAt, 2)[1]) : 0
const [buildDir, benchDir, roundsArg] = args
if (!buildDir || !benchDir) {
  console.error('usage: node bench/host_image_bench.mjs BUILD_DIR BENCH_BUILD_DIR [rounds]')
  process.exit(1)
}
process.env.TARVELO_BUILD_DIR = buildDir
const { Host } = await import('../tests/lib/host.mjs')
const { rleBmp } = await import('../tests/lib/pictures.mjs')
const rounds = Number(roundsArg ?? 5)
const folder = mkdtempSync(path.join(tmpdir(), 'tarvelo-host-image-bench-'))
execFileSync(path.join(benchDir, 'image_bench'), ['--make-pictures', folder])

// A 10000x10000 8-bit BMP run-length encoded in bands of colour: under a megabyte of file for
// 100 million pixels, the shape that made the generic loader spill its pixel cache to disk.
function writeRleBmp(file) {
  const palette = Buffer.alloc(256 * 4)
  for (let i = 0; i < 256; i++) palette.writeUInt32LE((((i * 7) & 255) << 16) | (((i * 13) & 255) << 8) | ((i * 29) & 255), i * 4)
  const bytes = rleBmp(10000, 10000, palette, (y) => {
    const row = []
    for (let x = 0; x < 10000; x += 250) row.push(250, (x / 250 + (y >> 6)) & 255)
    return row
  })
  writeFileSync(file, bytes)
  writeFileSync(`${file}.url`, `data:image/bmp;base64,${bytes.toString('base64')}`)
}
writeRleBmp(path.join(folder, 'huge-rle.bmp'))

// A 10000x10000 QOI of one colour: a run of every pixel after the first.
function writeQoi(file) {
  const header = Buffer.alloc(14)
  header.write('qoif', 0, 'latin1')
  header.writeUInt32BE(10000, 4)
  header.writeUInt32BE(10000, 8)
  header[12] = 4
  const pixels = 10000 * 10000 - 1
  const runs = Buffer.alloc(Math.ceil(pixels / 62), 0xc0 | 61)
  if (pixels % 62) runs[runs.length - 1] = 0xc0 | ((pixels % 62) - 1)
  const bytes = Buffer.concat([header, Buffer.from([0xff, 40, 90, 160, 255]), runs, Buffer.from([0, 0, 0, 0, 0, 0, 0, 1])])
  writeFileSync(file, bytes)
  writeFileSync(`${file}.url`, `data:image/qoi;base64,${bytes.toString('base64')}`)
}
writeQoi(path.join(folder, 'huge.qoi'))

// [label, file, shrunk 20 times in a row by one host]
const pictures = [
  ['640x480 PNG', 'small.png', false],
  ['1920x1080 JPEG', 'photo.jpg', true],
  ['4000x3000 PNG', 'scan.png', true],
  ['10000x10000 progressive JPEG', 'huge-progressive.jpg', true],
  ['10000x10000 progr. JPEG 4:4:4', 'huge-progressive-444.jpg', false],
  ['10000x10000 interlaced PNG', 'huge-interlaced.png', false],
  ['10000x10000 GIF', 'huge.gif', false],
  ['10000x10000 lossless WebP', 'huge-lossless.webp', false],
  ['10000x10000 lossy WebP', 'huge-lossy.webp', false],
  ['10000x10000 TIFF RGBA', 'huge.tif', false],
  ['10000x10000 RLE BMP', 'huge-rle.bmp', true],
  ['10000x10000 QOI RGBA', 'huge.qoi', false],
].filter(([label]) => label.includes(only))
const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)]
const kib = (pid, key) => Number(readFileSync(`/proc/${pid}/status`, 'utf8').match(new RegExp(`${key}:\\s+(\\d+)`))[1])

async function hostRound(url) {
  const temporary = mkdtempSync(path.join(tmpdir(), 'tarvelo-bench-tmp-'))
  const host = new Host({ env: { TMPDIR: temporary, MAGICK_TEMPORARY_PATH: temporary } })
  const tiny = readFileSync(path.join(folder, 'dot-photo.jpg')).toString('base64')
  // Beside busy loops a host whose pictures get no processor share takes more than the usual 10 s.
  const opened = await host.call('process_image', { imageData: `data:image/jpeg;base64,${tiny}` }, 600000)
  if (!('ok' in opened)) throw new Error(`process_image failed: ${opened.error}`)
  const pid = host.proc.pid
  writeFileSync(`/proc/${pid}/clear_refs`, '5')
  const before = kib(pid, 'VmRSS')
  // The request text is made before the clock starts, as a caller holds it ready: the time is
  // the line's way through the pipe, the host's work and the answer's way back.
  const line = Buffer.from(`${JSON.stringify({ id: 1000, cmd: 'process_image', args: { imageData: url } })}\n`)
  const answered = new Promise((resolve) => host.answerWaiters.set(1000, resolve))
  const start = process.hrtime.bigint()
  host.proc.stdin.write(line)
  const answer = await answered
  const seconds = Number(process.hrtime.bigint() - start) / 1e9
  const growth = kib(pid, 'VmHWM') - before
  await host.close()
  host.folders.cleanup()
  const written = readdirSync(temporary)
  rmSync(temporary, { recursive: true, force: true })
  if (written.length) throw new Error(`a loader wrote ${written.join(', ')}`)
  return { seconds, growthMiB: growth / 1024, answer: 'ok' in answer ? 'shrunk' : answer.error }
}

function convertRound(file) {
  const out = path.join(folder, 'out.jpg')
  const start = process.hrtime.bigint()
  const run = spawnSync(
    '/usr/bin/time',
    ['-f', '%M', 'convert', path.join(folder, file), '-resize', '200x200', '-filter', 'Lanczos', '-quality', '75', out],
    { encoding: 'utf8' },
  )
  const seconds = Number(process.hrtime.bigint() - start) / 1e9
  const rssKiB = Number(run.stderr.trim().split('\n').pop())
  return { seconds, rssMiB: rssKiB / 1024, ok: run.status === 0 }
}

const busyLoops = Array.from({ length: busy }, () => spawn('sh', ['-c', 'while :; do :; done'], { stdio: 'ignore' }))
process.on('exit', () => busyLoops.forEach((loop) => loop.kill()))
console.log(
  `load average before: ${loadavg()
    .map((l) => l.toFixed(2))
    .join(' ')}; ${rounds} rounds, medians; ${busy} busy loops beside`,
)
console.log('picture                        host ms  convert ms  speed-up | host growth MiB  convert RSS MiB  ratio | answer')
for (const [label, file] of pictures) {
  const url = readFileSync(path.join(folder, `${file}.url`), 'utf8')
  const ours = []
  const theirs = []
  for (let i = 0; i < rounds; i++) {
    ours.push(await hostRound(url))
    theirs.push(convertRound(file))
  }
  const t = median(ours.map((r) => r.seconds))
  const c = median(theirs.map((r) => r.seconds))
  const g = median(ours.map((r) => r.growthMiB))
  const m = median(theirs.map((r) => r.rssMiB))
  const failed = theirs.some((r) => !r.ok) ? ' (convert failed)' : ''
  const answers = [...new Set(ours.map((r) => r.answer))].join(' / ')
  console.log(
    `${label.padEnd(30)} ${(t * 1e3).toFixed(1).padStart(7)} ${(c * 1e3).toFixed(1).padStart(11)} ` +
      `${(c / t).toFixed(2).padStart(8)}x | ${g.toFixed(1).padStart(15)} ${m.toFixed(1).padStart(16)} ${(g / m).toFixed(2).padStart(6)}` +
      ` | ${answers}${failed}`,
  )
}
// Memory kept between calls: one host, 20 calls of each picture.
console.log('picture                        RSS after call 2 MiB  after call 20 MiB  growth MiB')
for (const [label, file] of pictures.filter(([, , repeated]) => repeated)) {
  const url = readFileSync(path.join(folder, `${file}.url`), 'utf8')
  const host = new Host()
  const after = []
  for (let i = 1; i <= 20; i++) {
    const answer = await host.call('process_image', { imageData: url }, 600000)
    if (!('ok' in answer)) throw new Error(`process_image failed: ${answer.error}`)
    after.push(kib(host.proc.pid, 'VmRSS') / 1024)
  }
  await host.close()
  host.folders.cleanup()
  console.log(
    `${label.padEnd(30)} ${after[1].toFixed(1).padStart(20)} ${after[19].toFixed(1).padStart(18)} ` +
      `${(after[19] - after[1]).toFixed(1).padStart(11)}`,
  )
}
// Start-up: launch to the answer of a first, cheap call.
const starts = []
for (let i = 0; i < 5 * rounds; i++) {
  const start = process.hrtime.bigint()
  const host = new Host()
  await host.ok('get_ws_status')
  starts.push(Number(process.hrtime.bigint() - start) / 1e6)
  await host.close()
  host.folders.cleanup()
}
console.log(`headless host start-up to its first answer: median ${median(starts).toFixed(1)} ms over ${starts.length} starts`)
console.log(
  `load average after: ${loadavg()
    .map((l) => l.toFixed(2))
    .join(' ')}`,
)
rmSync(folder, { recursive: true, force: true })
// The loops are children this process waits on: end them, or it never exits.
busyLoops.forEach((loop) => loop.kill())

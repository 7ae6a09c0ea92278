// process_image measured the way a user's call travels: the command line written into the
// headless host, the answer line read back; ImageMagick's convert doing the same shrink on the
// same files beside it, in the same run.
//
//   node bench/host_image_bench.mjs BUILD_DIR BENCH_BUILD_DIR [rounds] [--only TEXT]
//
// BENCH_BUILD_DIR holds image_bench, which makes the pictures; the RLE BMP is made here. Per
// picture and round: a fresh host, one tiny call (the image library is opened on first use), its
// peak resident set reset, then one call of the picture; growth = peak during the call less the
// resident set before it. convert: wall time and maximum resident set (GNU time) of one run.
// Then growth across many calls: one host shrinks each picture 20 times in a row; its resident
// set after the 2nd and after the 20th call shows whether memory is kept between calls.
// --only keeps the pictures whose label holds TEXT.
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import path from 'node:path';

const args = process.argv.slice(2);
const onlyAt = args.indexOf('--only');
const only = onlyAt >= 0 ? args.splice(onlyAt, 2)[1] : '';
const [buildDir, benchDir, roundsArg] = args;
if (!buildDir || !benchDir) {
  console.error('usage: node bench/host_image_bench.mjs BUILD_DIR BENCH_BUILD_DIR [rounds]');
  process.exit(1);
}
process.env.TARVELO_BUILD_DIR = buildDir;
const { Host } = await import('../tests/lib/host.mjs');
const { rleBmp } = await import('../tests/lib/pictures.mjs');
const rounds = Number(roundsArg ?? 5);
const folder = mkdtempSync(path.join(tmpdir(), 'tarvelo-host-image-bench-'));
execFileSync(path.join(benchDir, 'image_bench'), ['--make-pictures', folder]);

// A 10000x10000 8-bit BMP run-length encoded in bands of colour: under a megabyte of file for
// 100 million pixels, the shape that made the generic loader spill its pixel cache to disk.
function writeRleBmp(file) {
  const palette = Buffer.alloc(256 * 4);
  for (let i = 0; i < 256; i++) palette.writeUInt32LE(((i * 7) & 255) << 16 | ((i * 13) & 255) << 8 | (i * 29) & 255, i * 4);
  const bytes = rleBmp(10000, 10000, palette, (y) => {
    const row = [];
    for (let x = 0; x < 10000; x += 250) row.push(250, (x / 250 + (y >> 6)) & 255);
    return row;
  });
  writeFileSync(file, bytes);
  writeFileSync(`${file}.url`, `data:image/bmp;base64,${bytes.toString('base64')}`);
}
writeRleBmp(path.join(folder, 'huge-rle.bmp'));

const pictures = [
  ['1920x1080 JPEG', 'photo.jpg'],
  ['4000x3000 PNG', 'scan.png'],
  ['10000x10000 progressive JPEG', 'huge-progressive.jpg'],
  ['10000x10000 RLE BMP', 'huge-rle.bmp'],
].filter(([label]) => label.includes(only));
const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const kib = (pid, key) => Number(readFileSync(`/proc/${pid}/status`, 'utf8').match(new RegExp(`${key}:\\s+(\\d+)`))[1]);

async function hostRound(url) {
  const host = new Host();
  const tiny = readFileSync(path.join(folder, 'dot-photo.jpg')).toString('base64');
  await host.ok('process_image', { imageData: `data:image/jpeg;base64,${tiny}` });
  const pid = host.proc.pid;
  writeFileSync(`/proc/${pid}/clear_refs`, '5');
  const before = kib(pid, 'VmRSS');
  // The request text is made before the clock starts, as a caller holds it ready: the time is
  // the line's way through the pipe, the host's work and the answer's way back.
  const line = Buffer.from(`${JSON.stringify({ id: 1000, cmd: 'process_image', args: { imageData: url } })}\n`);
  const answered = new Promise((resolve) => host.answerWaiters.set(1000, resolve));
  const start = process.hrtime.bigint();
  host.proc.stdin.write(line);
  const answer = await answered;
  if (!('ok' in answer)) throw new Error(`process_image failed: ${answer.error}`);
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  const growth = kib(pid, 'VmHWM') - before;
  await host.close();
  host.folders.cleanup();
  return { seconds, growthMiB: growth / 1024 };
}

function convertRound(file) {
  const out = path.join(folder, 'out.jpg');
  const start = process.hrtime.bigint();
  const run = spawnSync('/usr/bin/time', ['-f', '%M', 'convert', path.join(folder, file), '-resize', '200x200',
    '-filter', 'Lanczos', '-quality', '75', out], { encoding: 'utf8' });
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  const rssKiB = Number(run.stderr.trim().split('\n').pop());
  return { seconds, rssMiB: rssKiB / 1024, ok: run.status === 0 };
}

console.log(`load average before: ${loadavg().map((l) => l.toFixed(2)).join(' ')}; ${rounds} rounds, medians`);
console.log('picture                        host ms  convert ms  speed-up | host growth MiB  convert RSS MiB  ratio');
for (const [label, file] of pictures) {
  const url = readFileSync(path.join(folder, `${file}.url`), 'utf8');
  const ours = [];
  const theirs = [];
  for (let i = 0; i < rounds; i++) {
    ours.push(await hostRound(url));
    theirs.push(convertRound(file));
  }
  const t = median(ours.map((r) => r.seconds));
  const c = median(theirs.map((r) => r.seconds));
  const g = median(ours.map((r) => r.growthMiB));
  const m = median(theirs.map((r) => r.rssMiB));
  const failed = theirs.some((r) => !r.ok) ? ' (convert failed)' : '';
  console.log(`${label.padEnd(30)} ${(t * 1e3).toFixed(1).padStart(7)} ${(c * 1e3).toFixed(1).padStart(11)} ` +
    `${(c / t).toFixed(2).padStart(8)}x | ${g.toFixed(1).padStart(15)} ${m.toFixed(1).padStart(16)} ${(g / m).toFixed(2).padStart(6)}${failed}`);
}
// Memory kept between calls: one host, 20 calls of each picture.
console.log('picture                        RSS after call 2 MiB  after call 20 MiB  growth MiB');
for (const [label, file] of pictures) {
  const url = readFileSync(path.join(folder, `${file}.url`), 'utf8');
  const host = new Host();
  const after = [];
  for (let i = 1; i <= 20; i++) {
    const answer = await host.call('process_image', { imageData: url }, 600000);
    if (!('ok' in answer)) throw new Error(`process_image failed: ${answer.error}`);
    after.push(kib(host.proc.pid, 'VmRSS') / 1024);
  }
  await host.close();
  host.folders.cleanup();
  console.log(`${label.padEnd(30)} ${after[1].toFixed(1).padStart(20)} ${after[19].toFixed(1).padStart(18)} ` +
    `${(after[19] - after[1]).toFixed(1).padStart(11)}`);
}
console.log(`load average after: ${loadavg().map((l) => l.toFixed(2)).join(' ')}`);
rmSync(folder, { recursive: true, force: true });

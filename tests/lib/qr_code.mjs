// Reads QR codes back with Debian's bar-code reader (zbarimg, package zbar-tools), on this
// machine alone.
//
//   readQrCode(pngBytes)   // -> the text of the one QR code in the picture, or null
import { spawnSync } from 'node:child_process'
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import path from 'node:path'

export function readQrCode(pictureBytes) {
  const dir = mkdtempSync(path.join(tmpdir(), 'tarvelo-qr-'))
  try {
    const file = path.join(dir, 'code.png')
    writeFileSync(file, pictureBytes)
    // Raw text, QR codes only; the reader's bus warnings go to standard error.
    const run = spawnSync('zbarimg', ['--quiet', '--raw', '-Sdisable', '-Sqrcode.enable', file], { encoding: 'utf8', timeout: 30000 })
    if (run.error) throw run.error
    return run.status === 0 ? run.stdout.replace(/\n$/, '') : null
  } finally {
    rmSync(dir, { recursive: true, force: true })
  }
}

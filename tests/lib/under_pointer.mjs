// What a click at a fixed point of the window reaches, looked at from inside the page: shared by
// the flows in Chromium and those in the program's own web view, whose engines differ in what
// they keep in place. Each function runs in the page and takes one argument:
//
//   await page.evaluate(underPoint, { x, y, frames: 20 })        // Chromium (Playwright)
//   await program.inPage(underPoint, { x, y, frames: 20 })       // the window (tests/lib/e2e.mjs)
//   const point = await page.evaluate(playButtonPoint, 'middle')
//   const top = await page.evaluate(scrolledAtRest, { css: '.main-content' })
import assert from 'node:assert/strict'

// What a click at (x, y) reaches on each of the next `frames` frames, each told once: the
// control, the title of the row it stands in (if any), and where the control's top stands, so
// that a shift of a few pixels shows too.
export function underPoint({ x, y, frames = 1 }) {
  return new Promise((resolve) => {
    const seen = new Set()
    let left = frames
    const look = () => {
      const hit = document.elementFromPoint(x, y)
      const control = hit?.closest('[data-test]')
      const row = hit?.closest('.track-item')
      seen.add(
        JSON.stringify({
          control: control?.getAttribute('data-test') ?? null,
          row: row?.querySelector('[data-test="title"]').value ?? null,
          top: control ? Math.round(control.getBoundingClientRect().top) : null,
        }),
      )
      left -= 1
      if (left > 0) requestAnimationFrame(look)
      else resolve([...seen].map((entry) => JSON.parse(entry)))
    }
    look()
  })
}

// The middle of the Play button of the drawn row nearest the list's middle (or of the first row
// below the pinned block).
export function playButtonPoint(which) {
  const buttons = [...document.querySelectorAll('.track-item [data-test="play"]')].map((b) => b.getBoundingClientRect())
  const frame = document.querySelector('.main-content').getBoundingClientRect()
  const pinned = document.querySelector('.playlist-top').getBoundingClientRect().bottom
  const seen = buttons.filter((box) => box.top >= pinned && box.bottom <= frame.bottom)
  const middle = (pinned + frame.bottom) / 2
  const box = which === 'first' ? seen[0] : seen.reduce((best, b) => (Math.abs(b.top - middle) < Math.abs(best.top - middle) ? b : best))
  return { x: box.left + box.width / 2, y: box.top + box.height / 2 }
}

// Holds until the scroller `css` has kept its place for 20 frames in a row (a glide has ended),
// after it first left `from` when that is given, and answers its place.
export function scrolledAtRest({ css, from = null }) {
  const el = document.querySelector(css)
  return new Promise((resolve) => {
    let [last, still, waited] = [el.scrollTop, 0, 0]
    const look = () => {
      if (from !== null && el.scrollTop === from && waited < 120) waited += 1
      else if (el.scrollTop === last) still += 1
      else [still, last] = [0, el.scrollTop]
      if (still >= 20) resolve(last)
      else requestAnimationFrame(look)
    }
    requestAnimationFrame(look)
  })
}

// Whether the newly focused row (a track just added) stands whole between the pinned block and
// the list's bottom edge.
export function focusedRowPlaced() {
  const row = document.activeElement.closest('.track-list-item').getBoundingClientRect()
  const pinned = document.querySelector('.playlist-top').getBoundingClientRect().bottom
  return { top: row.top >= pinned, bottom: row.bottom <= document.querySelector('.main-content').getBoundingClientRect().bottom }
}

// About 0.3 s of frames at 60 a second.
export const A_MOMENT = 20

// Whether what a click reached on every frame seen is `expected`, standing where it stood (a
// fraction of a pixel of rounding aside).
export function assertStays(seen, expected, what) {
  const moved = seen.filter((at) => at.control !== expected.control || at.row !== expected.row || Math.abs(at.top - expected.top) > 1)
  assert.deepEqual(moved, [], `${what}: was ${JSON.stringify(expected)}`)
}

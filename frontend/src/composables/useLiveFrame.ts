// Everything that moves in the window during a live set (the recording clock's digits and its
// pulse, the glow of the playing buttons) is drawn from one shared tick, a few times a second.
// Each change on the page makes the web view draw a frame, and in software every frame costs the
// DJ's machine CPU beside the audio software, however small the area: things that moved on timers
// or CSS animations of their own (which WebKit steps at the display's rate) made a frame each.
// With one tick they all change in the same frame, and only their own small boxes are painted.
//
//   const frame = useLiveFrame(() => track.isPlaying)            // in a component's setup
//   const paint = opacityPainter()
//   watchEffect(() => paint(layer.value, pulseAt(frame.value, 0, GLOW_PERIOD_MS)), { flush: 'sync' })
//
// A live set runs for hours, so a frame makes as little as it can for the page's collector: the
// movers paint their element straight from the frame (no component renders again, no new virtual
// nodes or style objects), with texts made once, and the frame itself allocates nothing. What a
// frame left behind was young garbage four times a second for hours; whatever of it a young
// collection caught still in use was kept as old, and the web view's memory grew with the set.
//
// The tick runs while anything that moves is shown and the page is visible; a hidden or
// minimised window draws nothing, and everything derived from `frame` is right again at the
// first frame after it comes back. The frames fall on whole steps of LIVE_FRAME_MS from the
// origin a mover gives (the recording's start), so each second of the clock starts a new frame.
import { onScopeDispose, readonly, ref, shallowRef, watch, type Ref } from 'vue'
import { pageVisible } from '@/logic/pageVisibility'

/**
 * Time between two frames of a live set; it divides a second. Each frame costs the web view about
 * the same CPU in software drawing however little it paints, so the frames are as few as still show
 * the clock's once-a-second pulse as a swell: four steps a second, an even number, so that a frame
 * falls on the pulse's deepest point as well as on its start (eight for the glow's two seconds).
 */
export const LIVE_FRAME_MS = 250
/** One swell and fade of the playing buttons' glow. */
export const GLOW_PERIOD_MS = 2_000

const frameMoment = ref(Date.now())
// The movers shown now, each with the moment its frames are counted from (or none), in the order
// they came; a plain list, read by index at every frame, and the count that starts and stops it.
interface Mover {
  originOf: () => number | null
}
const movers: Mover[] = []
const moverCount = shallowRef(0)
let timer: ReturnType<typeof setTimeout> | null = null

function origin(): number {
  // By index: an iterator would be one more object at every frame.
  for (let i = 0; i < movers.length; i++) {
    const moment = movers[i]?.originOf() ?? null
    if (moment !== null) return moment
  }
  return 0
}

function stepOf(moment: number, from: number): number {
  return Math.floor((moment - from) / LIVE_FRAME_MS)
}

// A timer fires at the next step's start, or later; one that fires early draws nothing and waits
// for the step.
function scheduleNext(now: number, from: number): void {
  const into = (((now - from) % LIVE_FRAME_MS) + LIVE_FRAME_MS) % LIVE_FRAME_MS
  timer = setTimeout(drawFrame, LIVE_FRAME_MS - into)
}

function drawFrame(): void {
  const now = Date.now()
  const from = origin()
  if (stepOf(now, from) !== stepOf(frameMoment.value, from)) frameMoment.value = now
  scheduleNext(now, from)
}

// A mover is added when it starts moving and removed when it stops or goes, so it is in the list
// at most once.
function addMover(mover: Mover): void {
  movers.push(mover)
  moverCount.value = movers.length
}

function removeMover(mover: Mover): void {
  const at = movers.indexOf(mover)
  if (at < 0) return
  movers.splice(at, 1)
  moverCount.value = movers.length
}

function stopTicking(): void {
  if (timer !== null) clearTimeout(timer)
  timer = null
}

// A mover that comes or goes draws at once and aligns the next frames to its origin. At once:
// the last mover gone leaves no timer behind, whatever runs next.
watch(
  () => [moverCount.value, pageVisible.value] as const,
  ([count, visible]) => {
    stopTicking()
    if (count === 0 || !visible) return
    const now = Date.now()
    frameMoment.value = now
    scheduleNext(now, origin())
  },
  { flush: 'sync' },
)

/**
 * The moment of the frame drawn now, in milliseconds since the epoch, moving while `moving()`
 * holds (and the page is visible). `frameOrigin` aligns the frames: a clock passes its start.
 */
export function useLiveFrame(moving: () => boolean, frameOrigin: () => number | null = () => null): Readonly<Ref<number>> {
  const mover: Mover = { originOf: frameOrigin }
  watch(
    moving,
    (on) => {
      if (on) addMover(mover)
      else removeMover(mover)
    },
    { immediate: true },
  )
  onScopeDispose(() => removeMover(mover))
  return readonly(frameMoment)
}

/**
 * Where a pulse of `periodMs` stands at `moment`, counted from `origin`: 0 at the origin and at
 * each whole period, 1 half-way, eased at both ends.
 */
export function pulseAt(moment: number, origin: number, periodMs: number): number {
  const phase = ((((moment - origin) % periodMs) + periodMs) % periodMs) / periodMs
  return (1 - Math.cos(2 * Math.PI * phase)) / 2
}

// Opacities as CSS texts, one for each hundredth, made once: a frame writes one of these.
const OPACITY_TEXTS = Array.from({ length: 101 }, (_, i) => (i / 100).toFixed(2))

/**
 * Paints an opacity onto an element's inline style, to two decimals, writing only what changed;
 * `null` clears it. Each mover keeps its own painter, which remembers what it wrote last.
 */
export function opacityPainter(): (element: HTMLElement | null | undefined, opacity: number | null) => void {
  let paintedOn: HTMLElement | null = null
  let painted = ''
  return (element, opacity) => {
    if (!element) return
    const text = opacity === null ? '' : (OPACITY_TEXTS[Math.round(Math.min(1, Math.max(0, opacity)) * 100)] ?? '')
    if (element === paintedOn && text === painted) return
    element.style.opacity = text
    paintedOn = element
    painted = text
  }
}

// Everything that moves in the window during a live set (the recording clock's digits and its
// pulse, the glow of the playing buttons) is drawn from one shared tick, a few times a second.
// Each change on the page makes the web view draw a frame, and in software every frame costs the
// DJ's machine CPU beside the audio software, however small the area: things that moved on timers
// or CSS animations of their own (which WebKit steps at the display's rate) made a frame each.
// With one tick they all change in the same frame, and only their own small boxes are painted.
//
//   const frame = useLiveFrame(() => track.isPlaying)            // in a component's setup
//   const glow = computed(() => pulseAt(frame.value, 0, GLOW_PERIOD_MS))
//
// The tick runs while anything that moves is shown and the page is visible; a hidden or
// minimised window draws nothing, and everything derived from `frame` is right again at the
// first frame after it comes back. The frames fall on whole steps of LIVE_FRAME_MS from the
// origin a mover gives (the recording's start), so each second of the clock starts a new frame.
import { onScopeDispose, readonly, ref, shallowReactive, watch, type Ref } from 'vue'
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
// The movers shown now, each with the moment its frames are counted from (or none).
const movers = shallowReactive(new Map<symbol, () => number | null>())
let timer: ReturnType<typeof setTimeout> | null = null

function origin(): number {
  for (const originOf of movers.values()) {
    const moment = originOf()
    if (moment !== null) return moment
  }
  return 0
}

function stepOf(moment: number): number {
  return Math.floor((moment - origin()) / LIVE_FRAME_MS)
}

// A timer fires at the next step's start, or later; one that fires early draws nothing and waits
// for the step.
function scheduleNext(): void {
  const into = (((Date.now() - origin()) % LIVE_FRAME_MS) + LIVE_FRAME_MS) % LIVE_FRAME_MS
  timer = setTimeout(drawFrame, LIVE_FRAME_MS - into)
}

function drawFrame(): void {
  const now = Date.now()
  if (stepOf(now) !== stepOf(frameMoment.value)) frameMoment.value = now
  scheduleNext()
}

function stopTicking(): void {
  if (timer !== null) clearTimeout(timer)
  timer = null
}

// A mover that comes or goes draws at once and aligns the next frames to its origin. At once:
// the last mover gone leaves no timer behind, whatever runs next.
watch(
  () => [movers.size, pageVisible.value] as const,
  ([count, visible]) => {
    stopTicking()
    if (count === 0 || !visible) return
    frameMoment.value = Date.now()
    scheduleNext()
  },
  { flush: 'sync' },
)

/**
 * The moment of the frame drawn now, in milliseconds since the epoch, moving while `moving()`
 * holds (and the page is visible). `frameOrigin` aligns the frames: a clock passes its start.
 */
export function useLiveFrame(moving: () => boolean, frameOrigin: () => number | null = () => null): Readonly<Ref<number>> {
  const mover = Symbol('mover')
  watch(
    moving,
    (on) => {
      if (on) movers.set(mover, frameOrigin)
      else movers.delete(mover)
    },
    { immediate: true },
  )
  onScopeDispose(() => movers.delete(mover))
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

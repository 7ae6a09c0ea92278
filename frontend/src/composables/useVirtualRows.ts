// Keeps the range of drawn rows in step with the scrolling of the list's scroll container.
import { computed, nextTick, onMounted, onUnmounted, ref, watch, type Ref } from 'vue'
import { visibleRows } from '@/logic/virtualRows'

// A first guess until a row has been measured: a track row and the gap below it.
const ESTIMATED_PITCH = 136

// The nearest ancestor that scrolls vertically: the list's scroller.
export function scrollParent(element: HTMLElement): HTMLElement | null {
  for (let at = element.parentElement; at !== null; at = at.parentElement) {
    const overflow = getComputedStyle(at).overflowY
    if (overflow === 'auto' || overflow === 'scroll') return at
  }
  return null
}

// Where the list stood when the DJ left it for the summary or another view, in rows from its
// top (a fraction for a row partly scrolled past), or null. One list, one place: the view is made
// again on each visit, so the place outlives it.
let keptPlace: number | null = null

export function useVirtualRows(listBox: Ref<HTMLElement | null>, count: () => number) {
  const pitch = ref(ESTIMATED_PITCH)
  const scrollTop = ref(0)
  // Until the list is measured, the window's height stands for the scroller's: the first drawing
  // makes the rows of one window, not the many drawn for a page without layout.
  const viewportHeight = ref(window.innerHeight)
  const listTop = ref(0)
  let scroller: HTMLElement | null = null
  let frame = 0

  function measure(): void {
    frame = 0
    const box = listBox.value
    if (box === null || scroller === null) return
    scrollTop.value = scroller.scrollTop
    viewportHeight.value = scroller.clientHeight
    listTop.value = box.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop
    const rows = box.querySelectorAll<HTMLElement>('.track-list-item')
    if (rows.length >= 2) {
      const measured = rows[1]!.offsetTop - rows[0]!.offsetTop
      if (measured > 0) pitch.value = measured
    }
  }

  // One measurement per frame however many scroll events arrive.
  function schedule(): void {
    if (frame === 0) frame = requestAnimationFrame(measure)
  }

  function detach(): void {
    scroller?.removeEventListener('scroll', schedule)
    scroller = null
  }

  // Notes the list's place before it goes out of the window, for `restorePlace` to take it back.
  function keepPlace(): void {
    if (listBox.value === null || scroller === null) return
    measure()
    keptPlace = Math.max(scroller.scrollTop - listTop.value, 0) / pitch.value
  }

  // Back from a visit, the list is drawn at its top first (which measures a row's pitch) and then
  // taken to where it stood, even when the rows' size changed meanwhile.
  function restorePlace(): void {
    const place = keptPlace
    keptPlace = null
    if (place === null || scroller === null || place === 0) return
    const to = (): number => listTop.value + place * pitch.value
    scroller.scrollTop = to()
    measure()
    // The room below the drawn rows was first reckoned with the estimated pitch: once drawn with
    // the measured one, a place the first height cut short is reached.
    void nextTick(() => {
      if (scroller !== null && Math.abs(scroller.scrollTop - to()) > 1) {
        scroller.scrollTop = to()
        measure()
      }
    })
  }

  // The list appears and goes with its first and last track.
  watch(
    listBox,
    (box) => {
      detach()
      scroller = box === null ? null : scrollParent(box)
      scroller?.addEventListener('scroll', schedule, { passive: true })
      measure()
      if (box !== null) restorePlace()
    },
    { flush: 'post' },
  )
  onMounted(() => window.addEventListener('resize', schedule))
  onUnmounted(() => {
    detach()
    window.removeEventListener('resize', schedule)
    if (frame !== 0) cancelAnimationFrame(frame)
  })
  watch(count, schedule)

  // Scrolls the list so that row `index` comes into the window and is drawn at the next redraw;
  // the caller then moves the focus into it, which places it exactly.
  function bringIntoRange(index: number): void {
    if (scroller === null) return
    const top = listTop.value + index * pitch.value
    if (top < scroller.scrollTop || top + pitch.value > scroller.scrollTop + scroller.clientHeight) {
      scroller.scrollTop = top + pitch.value - scroller.clientHeight
    }
    measure()
  }

  const range = computed(() =>
    visibleRows({
      count: count(),
      pitch: pitch.value,
      scrollTop: scrollTop.value,
      viewportHeight: viewportHeight.value,
      listTop: listTop.value,
    }),
  )
  const padTop = computed(() => range.value.start * pitch.value)
  const padBottom = computed(() => (count() - range.value.end) * pitch.value)
  return { range, padTop, padBottom, bringIntoRange, keepPlace }
}

// Keeps what has the focus clear of the block pinned at the top of the scrolling main area (the
// header and the recording bar). The browser scrolls a focused control only as far as the
// scroller's own edge, and that edge lies under the pinned block: Shift+Tab up a long list would
// put the focus out of sight.
//
//   const view = ref<HTMLElement | null>(null), top = ref<HTMLElement | null>(null)
//   const { reveal } = usePinnedTop(view, top)   // the view gets `--pinned-top`, its height in pixels
//   reveal(row)                                 // scrolls the row whole into the band below the block
import { onMounted, onUnmounted, type Ref } from 'vue'
import { scrollParent } from './useVirtualRows'

// Room left between a revealed control and the pinned block or the window's bottom edge, so that
// its focus ring shows too.
const REVEAL_MARGIN = 8

// How far to scroll so that the box [top, bottom] lies in the band [bandTop, bandBottom]: no
// further than needed, and its top first where it is higher than the band.
export function revealBy(box: { top: number; bottom: number }, bandTop: number, bandBottom: number): number {
  if (box.top < bandTop) return box.top - bandTop
  if (box.bottom > bandBottom) return Math.min(box.bottom - bandBottom, box.top - bandTop)
  return 0
}

export function usePinnedTop(view: Ref<HTMLElement | null>, top: Ref<HTMLElement | null>): { reveal: (target: HTMLElement) => void } {
  let scroller: HTMLElement | null = null
  let viewElement: HTMLElement | null = null
  let observer: ResizeObserver | null = null

  function measure(): void {
    if (view.value === null || top.value === null) return
    view.value.style.setProperty('--pinned-top', `${top.value.offsetHeight}px`)
    pad()
  }

  // Page Up and Down, and the browser's own focus scrolling where it honours it, leave the
  // pinned block out of the page they show. Not while the focus is in the block itself: its text
  // field is in view wherever the list stands, but WebKit reveals the caret below the padding on
  // every key, and each key typed into the mix's name moved the list nearly the block's height.
  function pad(): void {
    if (scroller === null || top.value === null) return
    const focusInTop = top.value.contains(document.activeElement)
    scroller.style.scrollPaddingTop = focusInTop ? '0px' : `${top.value.offsetHeight}px`
  }

  // Scrolls at once, never gliding: what the DJ aims at next is where it will stay.
  function reveal(target: HTMLElement): void {
    if (scroller === null || top.value === null || top.value.contains(target)) return
    const frame = scroller.getBoundingClientRect()
    const bandTop = Math.max(frame.top, top.value.getBoundingClientRect().bottom) + REVEAL_MARGIN
    const bandBottom = frame.top + scroller.clientHeight - REVEAL_MARGIN
    const by = revealBy(target.getBoundingClientRect(), bandTop, bandBottom)
    if (by !== 0) scroller.scrollBy({ top: by, behavior: 'instant' })
  }

  function revealFocused(event: FocusEvent): void {
    pad()
    if (event.target instanceof HTMLElement) reveal(event.target)
  }

  onMounted(() => {
    if (view.value === null || top.value === null) return
    viewElement = view.value
    scroller = scrollParent(viewElement)
    viewElement.addEventListener('focusin', revealFocused)
    viewElement.addEventListener('focusout', pad)
    observer = new ResizeObserver(measure)
    observer.observe(top.value)
    measure()
  })

  onUnmounted(() => {
    observer?.disconnect()
    viewElement?.removeEventListener('focusin', revealFocused)
    viewElement?.removeEventListener('focusout', pad)
    scroller?.style.removeProperty('scroll-padding-top')
    scroller = null
  })

  return { reveal }
}

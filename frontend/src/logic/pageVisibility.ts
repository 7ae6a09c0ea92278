// Whether the window is shown. A hidden or minimised window shows nothing, so nothing in it needs
// to tick or animate: on the DJ's machine every drawn frame costs CPU beside the audio software.
// While the page is hidden its root element carries the class `page-hidden`, which pauses every
// CSS animation where it stands (styles/base.css); code that ticks reads `pageVisible`.
//
//   const stop = followPageVisibility()    // once, at start-up
//   watch(pageVisible, (shown) => ...)
import { readonly, ref } from 'vue'

const visible = ref(true)

export const pageVisible = readonly(visible)

/** Follows the page's visibility from now on; the answer stops following it. */
export function followPageVisibility(doc: Document = document): () => void {
  const update = (): void => {
    visible.value = doc.visibilityState !== 'hidden'
    doc.documentElement.classList.toggle('page-hidden', !visible.value)
  }
  update()
  doc.addEventListener('visibilitychange', update)
  return () => {
    doc.removeEventListener('visibilitychange', update)
    visible.value = true
    doc.documentElement.classList.remove('page-hidden')
  }
}

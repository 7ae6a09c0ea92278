// The QR code a track row draws for its link, 64 pixels, white on transparent.
import QRCode from 'qrcode'
import { ref, watch, type Ref } from 'vue'

// The codes of the links drawn lately, shared by every row; the oldest goes past the limit.
const QR_CACHE_LIMIT = 500
const qrCodes = new Map<string, string>()

function rememberQrCode(url: string, image: string): void {
  qrCodes.set(url, image)
  if (qrCodes.size > QR_CACHE_LIMIT) qrCodes.delete(qrCodes.keys().next().value!)
}

/**
 * The picture of the link that `link` gives, or null without a link or while it is drawn.
 * Each change of link makes its own code; a slower, older encoding must not overwrite a newer one.
 * A row drawn again (scrolled back, dragged into view, the editor reopened) takes its code from
 * the cache at once: making one costs a canvas and a picture encoding.
 */
export function useLinkQrCode(link: () => string | undefined): Ref<string | null> {
  const qrImage = ref<string | null>(null)
  let qrGeneration = 0
  watch(
    link,
    async (url) => {
      const generation = ++qrGeneration
      if (!url) {
        qrImage.value = null
        return
      }
      const cached = qrCodes.get(url)
      if (cached !== undefined) {
        qrImage.value = cached
        return
      }
      try {
        const image = await QRCode.toDataURL(url, {
          width: 64,
          margin: 1,
          errorCorrectionLevel: 'M',
          color: { dark: '#ffffff', light: '#00000000' },
        })
        rememberQrCode(url, image)
        if (generation === qrGeneration) qrImage.value = image
      } catch (error) {
        console.error('QR code generation failed:', error)
        if (generation === qrGeneration) qrImage.value = null
      }
    },
    { immediate: true },
  )
  return qrImage
}

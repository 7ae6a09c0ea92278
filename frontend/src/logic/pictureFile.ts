// A picture chosen from a file, made into the small square JPEG a track keeps. Done in the page:
// the square is squeezed, not cropped, and never enlarged beyond the picture's shorter side.
import { thumbnailSide } from './displayRules'

const JPEG_QUALITY = 0.8

function readAsDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader()
    reader.onload = () => resolve(String(reader.result))
    reader.onerror = () => reject(reader.error ?? new Error('The file could not be read'))
    reader.readAsDataURL(file)
  })
}

/** Resolves once `src` has loaded as a picture; rejects when it does not. */
export function loadImage(src: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image()
    image.onload = () => resolve(image)
    image.onerror = () => reject(new Error('Not a picture: ' + src.slice(0, 64)))
    image.src = src
  })
}

/** The file as a square JPEG data address, or null when it is no picture or the page cannot draw. */
export async function squarePictureFromFile(file: Blob): Promise<string | null> {
  try {
    const image = await loadImage(await readAsDataUrl(file))
    const side = thumbnailSide(image.naturalWidth, image.naturalHeight)
    if (side < 1) return null
    const canvas = document.createElement('canvas')
    canvas.width = side
    canvas.height = side
    const context = canvas.getContext('2d')
    if (context === null) return null
    context.drawImage(image, 0, 0, side, side)
    return canvas.toDataURL('image/jpeg', JPEG_QUALITY)
  } catch {
    return null
  }
}

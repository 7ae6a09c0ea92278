// Pictures of the page's own assets as data URLs, for overlay clients that cannot reach the
// page's origin.
// One fetch per picture for the whole page; a failed one is forgotten so the next list retries.
const pictureCache = new Map<string, Promise<string | null>>()

function base64Of(bytes: Uint8Array): string {
  let binary = ''
  for (let at = 0; at < bytes.length; at += 0x8000) binary += String.fromCharCode(...bytes.subarray(at, at + 0x8000))
  return btoa(binary)
}

// The shell answers its index page for a path it does not hold, so only a successful answer
// with an image type is a picture.
async function fetchPicture(address: string): Promise<string | null> {
  const response = await fetch(address)
  const type = response.headers.get('content-type') ?? ''
  if (!response.ok || !type.toLowerCase().startsWith('image/')) throw new Error(`not a picture: ${response.status} ${type}`)
  return `data:${type};base64,${base64Of(new Uint8Array(await response.arrayBuffer()))}`
}

export function fetchAsDataUrl(address: string): Promise<string | null> {
  let cached = pictureCache.get(address)
  if (cached === undefined) {
    cached = fetchPicture(address).catch((error: unknown) => {
      console.warn('[WS Events] Could not fetch picture', address, error)
      pictureCache.delete(address)
      return null
    })
    pictureCache.set(address, cached)
  }
  return cached
}

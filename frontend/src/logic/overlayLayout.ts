// The overlay's look inside the main window, computed as the overlay page computes it from the
// same settings, so that the sample and the preview show what the streaming scene will show.
import type { Deck, OverlayConfig, StackDirection, Track } from '@/types/records'
import { cssFontFamily } from '@/services/fontFaces'

/** Where the overlay server draws QR codes; the overlay page asks its own server the same path. */
export const QR_CODE_PATH = '/v1/create-qr-code/'

/** "#rrggbb" and an opacity in percent as "rgba(r, g, b, a)"; 70 gives the alpha 0.7. */
export function hexToRgba(hex: string, opacity: number): string {
  const channel = (at: number) => Number.parseInt(hex.slice(at, at + 2), 16)
  return `rgba(${channel(1)}, ${channel(3)}, ${channel(5)}, ${opacity / 100})`
}

/** The style variables through which the overlay item takes its background and text styles. */
export function overlayStyleVariables(overlay: OverlayConfig): Record<string, string> {
  return {
    '--overlay-bg': hexToRgba(overlay.backgroundColor, overlay.backgroundOpacity),
    '--title-font-family': cssFontFamily(overlay.titleFontFamily),
    '--title-font-size': `${overlay.titleFontSize}px`,
    '--title-font-style': overlay.titleItalic ? 'italic' : 'normal',
    '--title-color': overlay.titleColor,
    '--title-stroke-color': overlay.titleStrokeColor,
    '--artist-font-family': cssFontFamily(overlay.artistFontFamily),
    '--artist-font-size': `${overlay.artistFontSize}px`,
    '--artist-font-style': overlay.artistItalic ? 'italic' : 'normal',
    '--artist-color': overlay.artistColor,
    '--artist-stroke-color': overlay.artistStrokeColor,
  }
}

/** Room for one item per configured deck, so the frame does not jump as tracks come and go. */
export function previewMinHeight(deckCount: number, elementSize: number): number {
  return deckCount * (elementSize + 54) + (deckCount - 1) * 12
}

export function previewAreaStyle(overlay: OverlayConfig, deckCount: number): Record<string, string> {
  return {
    ...overlayStyleVariables(overlay),
    '--animation-duration': `${overlay.animationDuration}ms`,
    color: overlay.textColor,
    'font-family': overlay.fontFamily,
    'font-size': `${overlay.fontSize}px`,
    'min-height': `${previewMinHeight(deckCount, overlay.elementSize)}px`,
  }
}

/** The items top to bottom: "up" draws the first playing track lowest. */
export function stackOrder<T>(tracks: readonly T[], direction: StackDirection): T[] {
  return direction === 'up' ? [...tracks].reverse() : [...tracks]
}

/** The QR picture of a track's link, drawn by the overlay server on `port` (no link leaves the machine). */
export function qrCodeAddress(trackUrl: string | undefined, port: number): string | null {
  if (!trackUrl) return null
  return `http://127.0.0.1:${port}${QR_CODE_PATH}?size=200x200&data=${encodeURIComponent(trackUrl)}`
}

/** The box of one overlay item, in pixels from the settings. */
export function itemBoxStyle(overlay: OverlayConfig): Record<string, string> {
  const px = (value: number) => `${value}px`
  return {
    'padding-top': px(overlay.paddingTop),
    'padding-right': px(overlay.paddingRight),
    'padding-bottom': px(overlay.paddingBottom),
    'padding-left': px(overlay.paddingLeft),
    'border-top-left-radius': px(overlay.borderTopLeftRadius),
    'border-top-right-radius': px(overlay.borderTopRightRadius),
    'border-bottom-right-radius': px(overlay.borderBottomRightRadius),
    'border-bottom-left-radius': px(overlay.borderBottomLeftRadius),
  }
}

/** The track the setup view's sample draws: fixed texts, the first deck, a link for the QR code. */
export function sampleTrack(decks: readonly Deck[]): Track {
  return {
    id: 'preview',
    title: 'Title',
    artist: 'Artist name',
    imageUrl: '/images/artist.jpg',
    trackUrl: 'https://www.example.com/music/sample-track',
    deckId: decks[0]?.id ?? 'deck-1',
    order: 0,
    isPlaying: true,
    playHistory: [],
  }
}

/**
 * A whole number as typed: the leading digits with an optional sign ("12.7" gives 12), or null
 * when the entry starts with none.
 */
export function readWholeNumber(entry: string): number | null {
  const match = /^\s*([+-]?\d+)/.exec(entry)
  return match === null ? null : Number.parseInt(match[1]!, 10)
}

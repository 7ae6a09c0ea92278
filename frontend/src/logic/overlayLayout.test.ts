import { describe, expect, it } from 'vitest'
import { defaultConfig } from '@/constants'
import type { OverlayConfig } from '@/types/records'
import {
  hexToRgba,
  itemBoxStyle,
  overlayStyleVariables,
  previewAreaStyle,
  previewMinHeight,
  qrCodeAddress,
  readWholeNumber,
  sampleTrack,
  stackOrder,
} from './overlayLayout'

function overlay(changes: Partial<OverlayConfig> = {}): OverlayConfig {
  return { ...defaultConfig().overlay, ...changes }
}

describe('background colour', () => {
  it.each([
    ['#000000', 70, 'rgba(0, 0, 0, 0.7)'],
    ['#cccccc', 50, 'rgba(204, 204, 204, 0.5)'],
    ['#0ea5e9', 100, 'rgba(14, 165, 233, 1)'],
    ['#FF8000', 0, 'rgba(255, 128, 0, 0)'],
    ['#123456', 33, 'rgba(18, 52, 86, 0.33)'],
  ])('%s at %d %% is %s', (hex, opacity, rgba) => {
    expect(hexToRgba(hex, opacity)).toBe(rgba)
  })
})

describe('style variables', () => {
  it('follows every text style setting', () => {
    const vars = overlayStyleVariables(
      overlay({
        titleFontFamily: 'custom:Night_Club-Regular.woff2',
        titleFontSize: 22,
        titleItalic: true,
        titleColor: '#ff0000',
        titleStrokeColor: '#00ff00',
        artistFontFamily: 'Times New Roman',
        artistFontSize: 13,
        artistColor: '#0000ff',
        artistStrokeColor: '#111111',
      }),
    )
    expect(vars).toEqual({
      '--overlay-bg': 'rgba(0, 0, 0, 0.7)',
      '--title-font-family': "'Night Club Regular'",
      '--title-font-size': '22px',
      '--title-font-style': 'italic',
      '--title-color': '#ff0000',
      '--title-stroke-color': '#00ff00',
      '--artist-font-family': "'Times New Roman'",
      '--artist-font-size': '13px',
      '--artist-font-style': 'normal',
      '--artist-color': '#0000ff',
      '--artist-stroke-color': '#111111',
    })
  })

  it('adds the duration, the page text settings and the room for the decks in the preview', () => {
    const style = previewAreaStyle(overlay({ animationDuration: 800, textColor: '#eeeeee', fontFamily: 'Georgia', fontSize: 20 }), 2)
    expect(style).toMatchObject({
      '--animation-duration': '800ms',
      color: '#eeeeee',
      'font-family': 'Georgia',
      'font-size': '20px',
      'min-height': '240px',
    })
  })

  it.each([
    [2, 60, 240],
    [1, 60, 114],
    [3, 40, 306],
    [0, 60, -12],
  ])('%d decks at element size %d need %d px', (decks, size, height) => {
    expect(previewMinHeight(decks, size)).toBe(height)
  })

  it('writes paddings and corners in pixels, each corner where it belongs', () => {
    const style = itemBoxStyle(
      overlay({
        paddingTop: 1,
        paddingRight: 2,
        paddingBottom: 3,
        paddingLeft: 4,
        borderTopLeftRadius: 5,
        borderTopRightRadius: 6,
        borderBottomRightRadius: 7,
        borderBottomLeftRadius: 8,
      }),
    )
    expect(style).toEqual({
      'padding-top': '1px',
      'padding-right': '2px',
      'padding-bottom': '3px',
      'padding-left': '4px',
      'border-top-left-radius': '5px',
      'border-top-right-radius': '6px',
      'border-bottom-right-radius': '7px',
      'border-bottom-left-radius': '8px',
    })
  })
})

describe('items', () => {
  it.each([
    ['down', ['a', 'b', 'c']],
    ['up', ['c', 'b', 'a']],
  ] as const)('stacked %s they run %j from the top', (direction, order) => {
    const tracks = ['a', 'b', 'c']
    expect(stackOrder(tracks, direction)).toEqual(order)
    expect(tracks).toEqual(['a', 'b', 'c'])
  })

  it.each([
    [undefined, null],
    ['', null],
    [
      'https://example.com/a b?x=1&y=é',
      'http://127.0.0.1:9877/v1/create-qr-code/?size=200x200&data=https%3A%2F%2Fexample.com%2Fa%20b%3Fx%3D1%26y%3D%C3%A9',
    ],
  ])('the link %j has the QR address %j, drawn by the overlay server', (link, address) => {
    expect(qrCodeAddress(link, 9877)).toBe(address)
  })

  it.each([
    [[], 'deck-1'],
    [
      [
        { id: 'b', name: 'B', type: 'cd', order: 2 },
        { id: 'a', name: 'A', type: 'vinyl', order: 1 },
      ],
      'b',
    ],
  ] as const)('the sample track of the decks %j names the deck %s', (decks, deckId) => {
    expect(sampleTrack(decks)).toEqual({
      id: 'preview',
      title: 'Title',
      artist: 'Artist name',
      imageUrl: '/images/artist.jpg',
      trackUrl: 'https://www.example.com/music/sample-track',
      deckId,
      order: 0,
      isPlaying: true,
      playHistory: [],
    })
  })
})

describe('whole numbers as typed', () => {
  it.each([
    ['12', 12],
    ['12.7', 12],
    ['150', 150],
    ['-5', -5],
    ['+7', 7],
    [' 42', 42],
    ['7px', 7],
    ['0', 0],
    ['', null],
    ['abc', null],
    ['-', null],
    ['.5', null],
  ])('%j reads %j', (entry, number) => {
    expect(readWholeNumber(entry)).toBe(number)
  })
})

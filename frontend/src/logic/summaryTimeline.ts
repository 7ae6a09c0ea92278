// The recorded session laid out on the summary's timeline: which rows there are, where each
// play's bar sits, the time markers, and the whole-number fields of the two editors. Offsets are
// milliseconds from the recording's start; percents are of the timeline's span: the recording,
// reaching out to any play logged before its start or after its end.
import type { Deck, Track } from '@/types/records'
import { toRecordingOffset } from '@/stores/timeline'

export const ZOOM_MIN = 1
export const ZOOM_MAX = 8
export const ZOOM_STEP = 0.25

export interface RowSize {
  name: string
  scale: number
}

export const ROW_SIZES: readonly RowSize[] = [
  { name: 'XS', scale: 0.5 },
  { name: 'S', scale: 0.75 },
  { name: 'M', scale: 1 },
  { name: 'L', scale: 1.5 },
  { name: 'XL', scale: 2 },
]
export const DEFAULT_ROW_SIZE_INDEX = 2

export const DECK_COLORS: readonly string[] = ['#0ea5e9', '#10b981', '#f59e0b', '#ef4444', '#8b5cf6', '#ec4899']
export const INTRO_OUTRO_COLOR = '#ffffff'

export interface RowMetrics {
  rowHeight: number
  axisHeight: number
  thumbSize: number
  showArtist: boolean
}

export function rowMetrics(scale: number): RowMetrics {
  return {
    rowHeight: Math.round(48 * scale),
    axisHeight: Math.round(32 * scale),
    thumbSize: Math.round(32 * scale),
    showArtist: scale >= 0.75,
  }
}

/** 0:00, 5:09, 1:05:09: hours only when there are any; a time before the recording's start -1:20. */
export function formatTimelineTime(ms: number): string {
  if (ms < 0) return `-${formatTimelineTime(-ms)}`
  const h = Math.floor(ms / 3_600_000)
  const m = Math.floor((ms % 3_600_000) / 60_000)
  const s = Math.floor((ms % 60_000) / 1_000)
  const ss = String(s).padStart(2, '0')
  return h > 0 ? `${h}:${String(m).padStart(2, '0')}:${ss}` : `${m}:${ss}`
}

export function percentOf(offset: number, length: number): number {
  return length === 0 ? 0 : (offset / length) * 100
}

/** The stretch of time the timeline shows, in offsets from the recording's start. */
export interface TimelineSpan {
  from: number
  to: number
}

/** The recording alone: what the timeline shows while every play lies inside it. */
export const recordingSpan = (length: number): TimelineSpan => ({ from: 0, to: length })

/**
 * The recording and every play: a play logged before the recording's start or after its end (a
 * clock changed, a set played on after Stop) is drawn at its own time, the timeline reaching it,
 * never at an edge of the recording where it did not play. Without a length there is no timeline.
 */
export function timelineSpan(bounds: PlayBounds, length: number): TimelineSpan {
  if (length === 0) return recordingSpan(0)
  return { from: Math.min(0, bounds.firstStart), to: Math.max(length, bounds.lastEnd) }
}

/** Where an offset lies on the span, in percent. */
export function spanPercent(offset: number, span: TimelineSpan): number {
  return percentOf(offset - span.from, span.to - span.from)
}

/**
 * Room kept on the timeline after the recording's end, in pixels: a bar keeps a smallest width
 * (40 pixels) however short its play, so one that starts in the last seconds, or the outro of a
 * recording stopped while tracks played, runs past the end. The room lets it be seen, clicked and
 * reached by Tab at every zoom, and the end's axis label be read whole.
 */
export const END_ROOM_PX = 48

/** Where a percent of the recording lies on the timeline: its axis, short of the end's room. */
export function timelineAt(percent: number): string {
  return `calc((100% - ${END_ROOM_PX}px) * ${percent / 100})`
}

/** How many pixels of the timeline's axis a width in pixels leaves to the recording. */
export function axisWidth(contentWidth: number): number {
  return Math.max(contentWidth - END_ROOM_PX, 0)
}

export interface TimeMarker {
  offset: number
  percent: number
  label: string
}

function markerStep(length: number): number {
  if (length < 60_000) return 10_000
  if (length < 600_000) return 60_000
  return 300_000
}

export function timeMarkers(length: number, span = recordingSpan(length)): TimeMarker[] {
  if (length <= 0) return []
  const step = markerStep(span.to - span.from)
  const markers: TimeMarker[] = []
  for (let offset = Math.ceil(span.from / step) * step; offset <= span.to; offset += step) {
    markers.push({ offset, percent: spanPercent(offset, span), label: formatTimelineTime(offset) })
  }
  return markers
}

/** Rough width of a time label on the axis, in pixels, and the room kept between two. */
const LABEL_CHAR_PX = 7
const LABEL_GAP_PX = 8

/**
 * Which markers keep their label on an axis `contentWidth` pixels wide: a label that would run
 * into the one before it is left out, the first and the last (the recording's end) always kept.
 * The first label starts at its tick and the last ends at it; the others are centred.
 */
export function labelledMarkers(markers: readonly TimeMarker[], contentWidth: number): Set<number> {
  // Not measured yet (no layout): every label, as the axis would show with room enough.
  if (contentWidth <= 0) return new Set(markers.keys())
  const shown = new Set<number>()
  if (markers.length === 0) return shown
  const span = (index: number): [number, number] => {
    const marker = markers[index]!
    const width = marker.label.length * LABEL_CHAR_PX
    const at = (marker.percent / 100) * contentWidth
    if (index === 0) return [at, at + width]
    if (index === markers.length - 1 && marker.percent > 95) return [at - width, at]
    return [at - width / 2, at + width / 2]
  }
  const last = markers.length - 1
  const lastStart = span(last)[0]
  let previousEnd = Number.NEGATIVE_INFINITY
  for (let index = 0; index < last; index++) {
    const [start, end] = span(index)
    if (start < previousEnd + LABEL_GAP_PX || end > lastStart - LABEL_GAP_PX) continue
    shown.add(index)
    previousEnd = end
  }
  shown.add(last)
  return shown
}

export interface Segment {
  playIndex: number
  startMs: number
  endMs: number
  startPercent: number
  widthPercent: number
  startFormatted: string
  /** The end's time, or null for a play still open (shown as "still playing"). */
  endFormatted: string | null
}

function segment(playIndex: number, startMs: number, endMs: number, open: boolean, span: TimelineSpan): Segment {
  return {
    playIndex,
    startMs,
    endMs,
    startPercent: spanPercent(startMs, span),
    widthPercent: percentOf(Math.max(endMs - startMs, 0), span.to - span.from),
    startFormatted: formatTimelineTime(startMs),
    endFormatted: open ? null : formatTimelineTime(endMs),
  }
}

export function trackSegments(track: Track, recordingStart: number | null, length: number, span = recordingSpan(length)): Segment[] {
  return track.playHistory.map((play, index) => {
    const start = toRecordingOffset(play.startedAt, recordingStart)
    const open = play.endedAt === undefined
    const end = open ? length : toRecordingOffset(play.endedAt!, recordingStart)
    return segment(index, start, end, open, span)
  })
}

export interface TrackRow {
  track: Track
  segments: Segment[]
}

export interface DeckRow {
  deck: Deck
  color: string
  tracks: TrackRow[]
}

/** One row per played track, grouped by configured deck; tracks of unknown decks get none. */
export function buildDeckRows(
  sortedDecks: readonly Deck[],
  sortedTracks: readonly Track[],
  recordingStart: number | null,
  length: number,
  span = recordingSpan(length),
): DeckRow[] {
  const rows: DeckRow[] = []
  for (const deck of sortedDecks) {
    const played = sortedTracks.filter((track) => track.deckId === deck.id && track.playHistory.length > 0)
    if (played.length === 0) continue
    rows.push({
      deck,
      color: DECK_COLORS[rows.length % DECK_COLORS.length]!,
      tracks: played.map((track) => ({ track, segments: trackSegments(track, recordingStart, length, span) })),
    })
  }
  return rows
}

export interface PlayBounds {
  /** Earliest start of any play, 0 without plays. */
  firstStart: number
  /** Latest end of any play (an open play ends with the recording), never below 0. */
  lastEnd: number
}

/** Over every play of every track, also those whose deck has no row. */
export function playBounds(tracks: readonly Track[], recordingStart: number | null, length: number): PlayBounds {
  let firstStart = Number.POSITIVE_INFINITY
  let lastEnd = 0
  for (const track of tracks) {
    for (const play of track.playHistory) {
      firstStart = Math.min(firstStart, toRecordingOffset(play.startedAt, recordingStart))
      const end = play.endedAt === undefined ? length : toRecordingOffset(play.endedAt, recordingStart)
      lastEnd = Math.max(lastEnd, end)
    }
  }
  return { firstStart: firstStart === Number.POSITIVE_INFINITY ? 0 : firstStart, lastEnd }
}

export interface IntroOutro {
  intro: Segment | null
  outro: Segment | null
}

// An edge of negative length (the first play began before the recording, or the last one ended
// after it) runs from its later time back to the earlier one: its bar shows that time, as its
// editor does, not the recording's start or end.
function edge(from: number, to: number, span: TimelineSpan): Segment {
  return segment(0, Math.min(from, to), Math.max(from, to), false, span)
}

export function introOutro(bounds: PlayBounds, length: number, span = recordingSpan(length)): IntroOutro {
  if (length === 0) return { intro: null, outro: null }
  return { intro: edge(0, bounds.firstStart, span), outro: edge(bounds.lastEnd, length, span) }
}

export interface TimeFields {
  /** A number, or for a time before the recording's start a text with the sign: "-1", "-0". */
  minutes: number | string
  seconds: number
  millis: number
}

/**
 * The editors' fields of a time. A time before the recording's start keeps its sign on the
 * minutes and its size in the fields, as the bar reads it: -1:20 is minutes "-1" and seconds 20,
 * -0.5 s is minutes "-0" and milliseconds 500 (a text, as the number -0 would show as 0).
 */
export function splitTime(ms: number): TimeFields {
  const size = Math.abs(ms)
  const minutes = Math.floor(size / 60_000)
  return { minutes: ms < 0 ? `-${minutes}` : minutes, seconds: Math.floor((size % 60_000) / 1_000), millis: size % 1_000 }
}

/** A field's value as a number; an empty field, or one that holds no number, counts as 0. */
export function fieldValue(value: number | string | null | undefined): number {
  const number = typeof value === 'number' ? value : Number.parseFloat(value ?? '')
  return Number.isFinite(number) ? number : 0
}

/** Whether the minutes field holds a time before the recording's start, "-0" included. */
export function isNegativeField(value: unknown): boolean {
  const number = fieldValue(value as number | string | null | undefined)
  return number < 0 || Object.is(number, -0)
}

/** What the editors' fields hold: numbers once typed in, texts or numbers as filled. */
export interface TypedTime {
  minutes: unknown
  seconds: unknown
  millis?: unknown
}

/** The fields read back: the sign of the minutes applies to the whole time. */
export function joinTime(fields: TypedTime): number {
  const read = (value: unknown) => fieldValue(value as number | string | null | undefined)
  const size = Math.abs(read(fields.minutes)) * 60_000 + read(fields.seconds) * 1_000 + read(fields.millis)
  return isNegativeField(fields.minutes) ? -size : size
}

/**
 * The time an editor saves: `originalMs` itself while the fields still read as they were shown,
 * so that a part the fields do not show (the intro's milliseconds) is not lost by a Save without
 * a change; otherwise the time typed.
 */
export function savedTime(originalMs: number, shown: TypedTime, fields: TypedTime): number {
  const typed = joinTime(fields)
  return typed === joinTime(shown) ? originalMs : typed
}

export type WheelStep = 'zoomIn' | 'zoomOut' | 'larger' | 'smaller'

/** What a wheel step over the timeline does; null leaves it to the page's own scrolling. */
export function wheelStep(event: { ctrlKey: boolean; metaKey: boolean; shiftKey: boolean; deltaY: number }): WheelStep | null {
  if (!event.ctrlKey && !event.metaKey) return null
  const up = event.deltaY < 0
  if (event.shiftKey) return up ? 'larger' : 'smaller'
  return up ? 'zoomIn' : 'zoomOut'
}

export function zoomBy(zoom: number, steps: number): number {
  return Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, zoom + steps * ZOOM_STEP))
}

export function rowSizeBy(index: number, steps: number): number {
  return Math.min(ROW_SIZES.length - 1, Math.max(0, index + steps))
}

// The records the page exchanges with the back end, in the JSON shapes the back end reads and
// writes. Key order in the interfaces is the order the back end writes.

export type DeckType = 'vinyl' | 'cd' | 'controller' | 'software'
export type Language = 'fr' | 'en' | 'es' | 'ja'
export type Theme = 'dark' | 'light' | 'system'
export type Animation = 'fade' | 'slide' | 'none'
export type StackDirection = 'down' | 'up'
export type TextAlign = 'left' | 'right'
export type ElementsPosition = 'left' | 'right'

export interface PlayRecord {
  startedAt: string
  endedAt?: string
}

export interface Track {
  id: string
  title: string
  artist: string
  imageUrl?: string
  imageBase64?: string
  trackUrl?: string
  deckId: string
  order: number
  isPlaying: boolean
  playHistory: PlayRecord[]
}

export interface Deck {
  id: string
  name: string
  type: DeckType
  order: number
}

export interface Playlist {
  id: string
  name: string
  version?: string
  createdAt: string
  updatedAt: string
  tracks: Track[]
  decks?: Deck[]
  recordingStartTime?: number | null
  recordingEndTime?: number | null
}

export interface OverlayConfig {
  backgroundColor: string
  backgroundOpacity: number
  textColor: string
  fontFamily: string
  fontSize: number
  titleFontFamily: string
  titleFontSize: number
  titleColor: string
  titleStrokeColor: string
  titleItalic: boolean
  artistFontFamily: string
  artistFontSize: number
  artistColor: string
  artistStrokeColor: string
  artistItalic: boolean
  elementsPosition: ElementsPosition
  textAlign: TextAlign
  stackDirection: StackDirection
  animation: Animation
  animationDuration: number
  elementSize: number
  showDeckBadge: boolean
  deckBadgeIconColor: string
  deckBadgeTextColor: string
  showQrCode: boolean
  showImage: boolean
  paddingTop: number
  paddingBottom: number
  paddingLeft: number
  paddingRight: number
  borderTopLeftRadius: number
  borderTopRightRadius: number
  borderBottomLeftRadius: number
  borderBottomRightRadius: number
}

export interface Config {
  language: Language
  theme: Theme
  decks: Deck[]
  overlay: OverlayConfig
  websocketPort: number
  recentPlaylists: string[]
  sidebarCollapsed: boolean
  autoSaveInterval: number
}

export interface AutosaveData {
  playlist: Playlist
  originalPath: string | null
  savedAt: string
}

export interface FontInfo {
  name: string
  filename: string
}

export interface PlayingTrack {
  id: string
  title: string
  artist: string
  image: string | null
  deckName: string
  qrCodeUrl: string | null
}

export interface DeckInfo {
  id: string
  name: string
  type: DeckType
  image?: string | null
}

export interface TrackCandidate {
  id: string
  title: string
  artist: string
  image?: string | null
}

export interface DeckCandidates {
  deckId: string
  lastPlayed: TrackCandidate | null
  nextUnplayed: TrackCandidate | null
  currentlyPlaying: TrackCandidate | null
}

export interface WsStatus {
  ready: boolean
  port: number
  connected_clients: number
}

export type ValidationErrorType = 'invalidJson' | 'invalidStructure' | 'missingField' | 'invalidValue' | 'warning'

export interface ValidationError {
  errorType: ValidationErrorType
  field: string
  message: string
}

export interface ValidationResult {
  isValid: boolean
  errors: ValidationError[]
  warnings: ValidationError[]
}

export interface ValidatedPlaylist {
  playlist: Playlist | null
  validation: ValidationResult
}

export interface RecentPlaylist {
  path: string
  name: string
}

// The shape every language table must have. Tables are written `satisfies MessageSchema`, so a key
// missing from one language, or one that no other language has, fails the type check.

export interface MessageSchema {
  nav: {
    playlist: string
    setup: string
    preview: string
    collapse: string
    expand: string
  }
  playlist: {
    title: string
    mixName: string
    addTrack: string
    noTracks: string
    save: string
    open: string
    openRecent: string
    openFromComputer: string
    openFromUrl: string
    opening: string
    urlPlaceholder: string
    invalidPlaylistUrl: string
    playlistUrlTooLarge: string
    new: string
    undo: string
    redo: string
    saved: string
    saveFailed: string
    remoteSaveFailed: string
    remoteSaveNoPath: string
  }
  unsaved: {
    title: string
    newMessage: string
    openMessage: string
    discardChanges: string
    discardRecording: string
    discardTrack: string
    discardTracks: string
    discardTrackAndRecording: string
    discardTracksAndRecording: string
  }
  track: {
    titlePlaceholder: string
    artistPlaceholder: string
    imageUrlPlaceholder: string
    trackUrlPlaceholder: string
    deck: string
    remove: string
    removeImage: string
    invalidUrl: string
    invalidImage: string
    play: string
    stop: string
    confirmDelete: string
    confirmDeleteMessage: string
    confirmDeleteImage: string
    confirmDeleteImageMessage: string
    manageImage: string
    loadFromFile: string
    editLink: string
    editImage: string
    load: string
    move: string
    ofTrack: string
    untitledTrack: string
    nowPlaying: string
    nowStopped: string
    added: string
  }
  setup: {
    title: string
    language: string
    theme: string
    themeOptions: { system: string; dark: string; light: string }
    decks: string
    addDeck: string
    deckName: string
    deckType: string
    deckTypes: { vinyl: string; cd: string; controller: string; software: string }
    overlay: string
    preview: string
    backgroundColor: string
    backgroundOpacity: string
    titleStyle: string
    titleFont: string
    titleFontSize: string
    titleColor: string
    titleStrokeColor: string
    titleItalic: string
    artistStyle: string
    artistFont: string
    artistFontSize: string
    artistColor: string
    artistStrokeColor: string
    artistItalic: string
    elementsPosition: string
    elementsPositionOptions: { left: string; right: string }
    textAlign: string
    textAlignOptions: { left: string; right: string }
    stackDirection: string
    stackDirectionOptions: { down: string; up: string }
    animationType: string
    customFonts: string
    importFont: string
    noCustomFonts: string
    systemFont: string
    confirmDeleteFont: string
    confirmDeleteFontMessage: string
    animation: string
    animationTypes: { fade: string; slide: string; none: string }
    animationDuration: string
    elementSize: string
    showDeckBadge: string
    deckBadgeIconColor: string
    deckBadgeTextColor: string
    showQrCode: string
    showImage: string
    websocketPort: string
    cornerRadius: { topLeft: string; topRight: string; bottomLeft: string; bottomRight: string }
    padding: { top: string; right: string; bottom: string; left: string }
    saveConfig: string
    confirmDeleteDeck: string
    confirmDeleteDeckMessage: string
  }
  preview: {
    title: string
    description: string
    noPlaying: string
    obsUrl: string
  }
  recent: {
    title: string
    noRecent: string
    open: string
  }
  recording: {
    start: string
    stop: string
    recording: string
    duration: string
    summary: string
    noTracksPlayed: string
    stillPlaying: string
    confirmStartTitle: string
    confirmStartMessage: string
    startAnyway: string
    confirmStopTitle: string
    confirmStopMessage: string
    confirmStop: string
    replay: string
    stopReplay: string
    intro: string
    outro: string
    introOutro: string
    editIntro: string
    editOutro: string
    introHint: string
    outroHint: string
    editTrack: string
    startTime: string
    endTime: string
    zoomIn: string
    zoomOut: string
    resetZoom: string
    replayLocked: string
    minutes: string
    seconds: string
    milliseconds: string
    started: string
    stopped: string
    timeline: string
    timelineTracks: string
  }
  common: {
    save: string
    cancel: string
    delete: string
    close: string
  }
  about: {
    title: string
    author: string
    readme: string
    reportIssue: string
    discord: string
    instagram: string
    donate: string
  }
  websocket: {
    offline: string
    waiting: string
    connected: string
    clients: string
    serverOffline: string
    overlayStatus: string
  }
  autosave: {
    recoveryTitle: string
    recoveryDescription: string
    mixName: string
    trackCount: string
    savedAt: string
    originalFile: string
    untitled: string
    unsavedPlaylist: string
    recover: string
    discard: string
    setAside: string
    keptInPlace: string
    failing: string
    worksAgain: string
    settingsUnread: string
  }
  remote: {
    sessionReset: string
    portMoved: string
  }
}

// Shown verbatim in every language: they are example addresses, not prose.
export const PLAYLIST_URL_EXAMPLE = 'https://example.com/playlists/playlist.json'
export const IMAGE_URL_EXAMPLE = 'https://...'
export const TRACK_URL_EXAMPLE = 'https://artist.example.com/music/...'

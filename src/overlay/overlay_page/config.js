// Tarvelo - Configuration de l'overlay OBS
// Ces valeurs seront envoyées par le serveur WebSocket
window.OVERLAY_CONFIG = {
  websocketUrl: 'ws://localhost:9876',
  // Valeurs par défaut, seront mises à jour par le serveur
  backgroundColor: '#000000',
  backgroundOpacity: 70,
  textColor: '#ffffff',
  fontFamily: 'sans-serif',
  fontSize: 18,
  // Title style
  titleFontFamily: 'sans-serif',
  titleFontSize: 18,
  titleColor: '#ffffff',
  titleStrokeColor: '#000000',
  titleItalic: false,
  // Artist style
  artistFontFamily: 'sans-serif',
  artistFontSize: 15,
  artistColor: '#cccccc',
  artistStrokeColor: '#000000',
  artistItalic: false,
  // Position and alignment
  elementsPosition: 'right',
  textAlign: 'left',
  stackDirection: 'down', // 'down' or 'up'
  // Animation
  animation: 'fade', // 'fade', 'slide', 'none'
  animationDuration: 500,
  elementSize: 60,
  showDeckBadge: true,
  deckBadgeIconColor: '#ffffff',
  deckBadgeTextColor: '#ffffff',
  showQrCode: true,
  showImage: true,
  // Marges internes du fond (px)
  paddingTop: 8,
  paddingBottom: 8,
  paddingLeft: 12,
  paddingRight: 12,
  // Arrondis des coins (px)
  borderTopLeftRadius: 4,
  borderTopRightRadius: 4,
  borderBottomLeftRadius: 4,
  borderBottomRightRadius: 4,
  // Custom fonts data (base64 encoded) - populated via CONFIG_UPDATE
  customFonts: {}
};

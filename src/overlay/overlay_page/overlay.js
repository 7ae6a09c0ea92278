// Tarvelo overlay: shows the tracks playing now, as the program broadcasts them.
(function () {
  'use strict';

  // The QR-code pictures come from the server that serves this page: no link leaves the machine.
  var QR_CODE_PATH = '/v1/create-qr-code/';

  var config = window.OVERLAY_CONFIG;
  var container = document.getElementById('tracks-container');
  var currentTracks = [];
  var deckImages = new Map();
  // Deck identifier to name, from the last DECKS_CONFIG.
  var deckNamesById = new Map();
  var ws = null;
  var reconnectTimeout = null;
  var loadedFonts = new Set();
  var reconnectAttempts = 0;
  var baseReconnectDelay = 1000;
  var maxReconnectDelay = 30000;

  // Boxes playing their exit animation stay in the container until it ends;
  // they must never be taken for the box of a track that is shown.
  var leavingBoxes = new WeakSet();

  var allowedKeys = [
    'backgroundColor', 'backgroundOpacity', 'textColor', 'fontFamily', 'fontSize',
    'titleFontFamily', 'titleFontSize', 'titleColor', 'titleStrokeColor', 'titleItalic',
    'artistFontFamily', 'artistFontSize', 'artistColor', 'artistStrokeColor', 'artistItalic',
    'elementSize', 'animationDuration', 'animation', 'showImage', 'showDeckBadge',
    'showQrCode', 'textAlign', 'stackDirection', 'elementsPosition', 'customFonts',
    'paddingTop', 'paddingBottom', 'paddingLeft', 'paddingRight',
    'borderTopLeftRadius', 'borderTopRightRadius', 'borderBottomLeftRadius',
    'borderBottomRightRadius', 'deckBadgeIconColor', 'deckBadgeTextColor'
  ];

  function hexToRgba(hex, opacity) {
    var red = parseInt(hex.slice(1, 3), 16);
    var green = parseInt(hex.slice(3, 5), 16);
    var blue = parseInt(hex.slice(5, 7), 16);
    return 'rgba(' + red + ', ' + green + ', ' + blue + ', ' + opacity / 100 + ')';
  }

  function sanitizeCssValue(value) {
    return String(value).replace(/[';{}\\\n\r\f]/g, '');
  }

  function familyFromFilename(fileName) {
    return String(fileName).replace(/\.[^./]*$/, '').replace(/[-_]/g, ' ');
  }

  function getFontFamily(value) {
    if (value === undefined || value === null || value === '') {
      return 'sans-serif';
    }
    var text = String(value);
    if (text.indexOf('custom:') === 0) {
      // Cleaned like the family of the loaded @font-face rule, so the two match.
      return "'" + sanitizeCssValue(familyFromFilename(text.slice('custom:'.length))) + "'";
    }
    return value;
  }

  function getFormatFromFilename(fileName) {
    var name = String(fileName);
    var extension = name.slice(name.lastIndexOf('.') + 1).toLowerCase();
    switch (extension) {
      case 'ttf': return 'truetype';
      case 'otf': return 'opentype';
      case 'woff': return 'woff';
      case 'woff2': return 'woff2';
      default: return 'truetype';
    }
  }

  function loadCustomFont(fileName, dataUrl) {
    if (loadedFonts.has(fileName)) {
      return;
    }
    var family = sanitizeCssValue(familyFromFilename(fileName));
    // Its ';' stay: "data:font/ttf;base64," needs them.
    var source = String(dataUrl).replace(/['{}\\\n\r\f]/g, '');
    var style = document.createElement('style');
    style.textContent =
      "@font-face { font-family: '" + family + "'; " +
      "src: url('" + source + "') format('" + getFormatFromFilename(fileName) + "'); " +
      'font-weight: normal; font-style: normal; }';
    document.head.appendChild(style);
    loadedFonts.add(fileName);
    console.log('Loaded custom font:', family);
  }

  function applyStyles() {
    var root = document.documentElement.style;
    function set(name, value) {
      root.setProperty(name, String(value));
    }
    function orDefault(value, fallback) {
      return value === undefined || value === null ? fallback : value;
    }
    set('--overlay-bg', hexToRgba(config.backgroundColor || '#000000',
      orDefault(config.backgroundOpacity, 70)));
    set('--text-color', config.textColor);
    set('--font-family', config.fontFamily);
    set('--font-size', config.fontSize + 'px');
    set('--title-font-family', getFontFamily(config.titleFontFamily));
    set('--title-font-size', (config.titleFontSize || config.fontSize) + 'px');
    set('--title-color', config.titleColor || config.textColor);
    set('--title-stroke-color', config.titleStrokeColor || 'transparent');
    set('--title-font-style', config.titleItalic === true ? 'italic' : 'normal');
    set('--artist-font-family', getFontFamily(config.artistFontFamily));
    set('--artist-font-size',
      (config.artistFontSize || Math.round(config.fontSize * 0.85)) + 'px');
    set('--artist-color', config.artistColor || '#cccccc');
    set('--artist-stroke-color', config.artistStrokeColor || 'transparent');
    set('--artist-font-style', config.artistItalic === true ? 'italic' : 'normal');
    set('--element-size', config.elementSize + 'px');
    set('--animation-duration', config.animationDuration + 'ms');
    set('--track-padding-top', orDefault(config.paddingTop, 8) + 'px');
    set('--track-padding-bottom', orDefault(config.paddingBottom, 8) + 'px');
    set('--track-padding-left', orDefault(config.paddingLeft, 12) + 'px');
    set('--track-padding-right', orDefault(config.paddingRight, 12) + 'px');
    set('--track-border-tl', orDefault(config.borderTopLeftRadius, 4) + 'px');
    set('--track-border-tr', orDefault(config.borderTopRightRadius, 4) + 'px');
    set('--track-border-bl', orDefault(config.borderBottomLeftRadius, 4) + 'px');
    set('--track-border-br', orDefault(config.borderBottomRightRadius, 4) + 'px');
    set('--deck-badge-icon-color', config.deckBadgeIconColor || '#ffffff');
    set('--deck-badge-text-color', config.deckBadgeTextColor || '#ffffff');

    if (config.customFonts) {
      Object.keys(config.customFonts).forEach(function (fileName) {
        loadCustomFont(fileName, config.customFonts[fileName]);
      });
    }

    container.classList.toggle('align-right', config.textAlign === 'right');
    container.classList.toggle('stack-up', config.stackDirection === 'up');
  }

  function updateConnectionStatus(connected) {
    var dot = document.getElementById('connection-status');
    if (dot) {
      dot.className = connected ? 'connected' : 'disconnected';
    }
  }

  function scheduleReconnect() {
    if (reconnectTimeout !== null) {
      return;
    }
    var delay = Math.min(baseReconnectDelay * Math.pow(2, reconnectAttempts), maxReconnectDelay);
    reconnectAttempts += 1;
    console.log('Reconnecting in ' + delay / 1000 + 's (attempt ' + reconnectAttempts + ')...');
    reconnectTimeout = setTimeout(function () {
      reconnectTimeout = null;
      connect();
    }, delay);
  }

  function handleMessage(text) {
    var message = JSON.parse(text);
    var payload = message.payload;
    switch (message.type) {
      case 'PLAYING_UPDATE':
        updateTracks(payload.tracks);
        break;
      case 'CONFIG_UPDATE':
        allowedKeys.forEach(function (key) {
          if (Object.prototype.hasOwnProperty.call(payload, key)) {
            config[key] = payload[key];
          }
        });
        applyStyles();
        break;
      case 'DECKS_CONFIG':
        followRenamedDecks(payload.decks || []);
        deckImages.clear();
        (payload.decks || []).forEach(function (deck) {
          if (deck.image) {
            deckImages.set(deck.name, deck.image);
          }
        });
        refreshDeckBadges();
        break;
      default:
        break;
    }
  }

  function connect() {
    if (reconnectTimeout !== null) {
      clearTimeout(reconnectTimeout);
      reconnectTimeout = null;
    }
    var socket;
    try {
      socket = new WebSocket(config.websocketUrl);
    } catch (error) {
      console.error('Failed to create WebSocket:', error);
      updateConnectionStatus(false);
      scheduleReconnect();
      return;
    }
    ws = socket;
    socket.onopen = function () {
      console.log('Connected to Tarvelo');
      reconnectAttempts = 0;
      updateConnectionStatus(true);
      socket.send(JSON.stringify({ type: 'GET_DECKS_CONFIG', payload: {} }));
    };
    socket.onmessage = function (event) {
      try {
        handleMessage(event.data);
      } catch (error) {
        console.error('Failed to parse message:', error);
      }
    };
    socket.onclose = function () {
      if (ws === socket) {
        ws = null;
      }
      console.log('Disconnected from Tarvelo');
      updateConnectionStatus(false);
      scheduleReconnect();
    };
    socket.onerror = function (error) {
      console.error('WebSocket error:', error);
      updateConnectionStatus(false);
    };
  }

  function sanitizeImageUrl(address) {
    if (typeof address !== 'string' || address === '') {
      return '';
    }
    var allowed = ['data:image/', 'data:font/', 'data:application/', 'http://', 'https://'];
    for (var i = 0; i < allowed.length; i += 1) {
      if (address.indexOf(allowed[i]) === 0) {
        return address;
      }
    }
    return '';
  }

  // A CSS string: the address cannot end the url() or the declaration early.
  function cssUrl(address) {
    return 'url("' + address.replace(/[\\"\n\r\f]/g, function (c) {
      return '\\' + c.charCodeAt(0).toString(16) + ' ';
    }) + '")';
  }

  function generateQRCode(link) {
    return QR_CODE_PATH + '?size=200x200&data=' +
      encodeURIComponent(link);
  }

  function element(tagName, className) {
    var node = document.createElement(tagName);
    if (className) {
      node.className = className;
    }
    return node;
  }

  // Message texts go in as text nodes and addresses as attribute values:
  // nothing a message carries is ever parsed as markup.
  function buildDeckBadgeContent(deckName) {
    var nodes = [];
    var picture = sanitizeImageUrl(deckImages.get(deckName));
    if (picture) {
      var icon = element('span', 'deck-badge-icon');
      icon.style.setProperty('-webkit-mask-image', cssUrl(picture));
      icon.style.setProperty('mask-image', cssUrl(picture));
      nodes.push(icon);
    }
    var name = element('span', 'deck-badge-name');
    name.textContent = deckName;
    nodes.push(name);
    return nodes;
  }

  function pictureElement(className, address, alt) {
    var box = element('div', 'track-element ' + className);
    var picture = element('img');
    picture.setAttribute('src', address);
    picture.setAttribute('alt', alt);
    box.appendChild(picture);
    return box;
  }

  function imageElement(track) {
    var picture = sanitizeImageUrl(track.image);
    if (config.showImage !== true || !picture) {
      return null;
    }
    return pictureElement('image', picture, '');
  }

  function badgeElement(track) {
    if (config.showDeckBadge !== true || !track.deckName) {
      return null;
    }
    var badge = element('div', 'track-element deck-badge');
    buildDeckBadgeContent(track.deckName).forEach(function (node) {
      badge.appendChild(node);
    });
    return badge;
  }

  function qrCodeElement(track) {
    if (config.showQrCode !== true || !track.qrCodeUrl) {
      return null;
    }
    return pictureElement('qr-code', generateQRCode(track.qrCodeUrl), 'QR');
  }

  // The elements beside the text, in their order: each with the track field it shows, the class
  // that finds it in a box, and how it is made.
  var trackElements = [
    { field: 'image', className: 'image', make: imageElement },
    { field: 'deckName', className: 'deck-badge', make: badgeElement },
    { field: 'qrCodeUrl', className: 'qr-code', make: qrCodeElement }
  ];

  function createTrackElement(track) {
    var className = 'track';
    if (config.elementsPosition === 'left') {
      className += ' elements-left';
    }
    if (config.textAlign === 'right') {
      className += ' text-right';
    }
    var box = element('div', className);
    box.dataset.id = track.id;

    var text = element('div', 'track-text');
    var title = element('div', 'track-title');
    title.textContent = track.title;
    var artist = element('div', 'track-artist');
    artist.textContent = track.artist;
    text.appendChild(title);
    text.appendChild(artist);

    var elements = element('div', 'track-elements');
    trackElements.forEach(function (kind) {
      var node = kind.make(track);
      if (node) {
        elements.appendChild(node);
      }
    });

    box.appendChild(text);
    box.appendChild(elements);
    return box;
  }

  // A track that stays shows what the DJ corrected (its title, artist, picture, link, deck): the
  // parts that changed are set again in the same box, which neither enters again nor moves. The
  // parts that did not change are left as they are, so a picture is not loaded twice.
  function refreshTrackElement(box, shown, track) {
    if (shown.title !== track.title) {
      box.querySelector('.track-title').textContent = track.title;
    }
    if (shown.artist !== track.artist) {
      box.querySelector('.track-artist').textContent = track.artist;
    }
    var elements = box.querySelector('.track-elements');
    var changed = trackElements.some(function (kind) {
      return shown[kind.field] !== track[kind.field];
    });
    if (!elements || !changed) {
      return;
    }
    var nodes = [];
    trackElements.forEach(function (kind) {
      var node = shown[kind.field] === track[kind.field]
        ? elements.querySelector(':scope > .' + kind.className)
        : kind.make(track);
      if (node) {
        nodes.push(node);
      }
    });
    elements.replaceChildren.apply(elements, nodes);
  }

  function findTrackElement(id) {
    var wanted = String(id);
    for (var child = container.firstElementChild; child; child = child.nextElementSibling) {
      if (child.dataset.id === wanted && !leavingBoxes.has(child)) {
        return child;
      }
    }
    return null;
  }

  // Tracks name their deck, decks carry an identifier: a deck renamed while its tracks play is
  // the one whose identifier now has another name. Its tracks take the new name at once, so their
  // badges keep the deck's picture (the picture goes by the name); the playing list the window
  // sends after the rename says the same. A name two decks shared is left to that list.
  function followRenamedDecks(decks) {
    var owners = new Map();
    deckNamesById.forEach(function (name, id) {
      owners.set(name, owners.has(name) ? null : id);
    });
    var names = new Map();
    decks.forEach(function (deck) {
      names.set(String(deck.id), deck.name);
    });
    currentTracks.forEach(function (track) {
      var id = owners.get(track.deckName);
      if (id !== undefined && id !== null && names.has(id)) {
        track.deckName = names.get(id);
      }
    });
    deckNamesById = names;
  }

  function refreshDeckBadges() {
    currentTracks.forEach(function (track) {
      var box = findTrackElement(track.id);
      var badge = box && box.querySelector('.deck-badge');
      if (badge) {
        badge.replaceChildren.apply(badge, buildDeckBadgeContent(track.deckName));
      }
    });
  }

  function forceStyle(box) {
    return window.getComputedStyle(box).opacity;
  }

  function animateEnter(box) {
    var name = config.animation;
    if (name === 'none') {
      return;
    }
    box.classList.add(name + '-enter');
    forceStyle(box);
    setTimeout(function () {
      forceStyle(box);
      box.classList.add(name + '-enter-active');
      box.classList.remove(name + '-enter');
      setTimeout(function () {
        box.classList.remove(name + '-enter-active');
      }, config.animationDuration);
    }, 100);
  }

  function animateExit(box, done) {
    var name = config.animation;
    if (name === 'none') {
      done();
      return;
    }
    box.classList.add(name + '-exit');
    forceStyle(box);
    box.classList.add(name + '-exit-active');
    box.classList.remove(name + '-exit');
    setTimeout(done, config.animationDuration);
  }

  // One box per identifier: a repeated identifier would leave a second box
  // that no later update could ever find and remove.
  function uniqueById(tracks) {
    var seen = new Set();
    return tracks.filter(function (track) {
      var id = String(track.id);
      if (seen.has(id)) {
        return false;
      }
      seen.add(id);
      return true;
    });
  }

  function pinInPlace(box) {
    var rect = box.getBoundingClientRect();
    box.style.position = 'absolute';
    var origin = box.offsetParent;
    var originRect = origin ? origin.getBoundingClientRect() : { top: 0, left: 0 };
    var originTop = originRect.top + (origin ? origin.clientTop : 0);
    var originLeft = originRect.left + (origin ? origin.clientLeft : 0);
    box.style.top = rect.top - originTop + 'px';
    box.style.left = rect.left - originLeft + 'px';
    box.style.width = rect.width + 'px';
  }

  function updateTracks(tracks) {
    var newTracks = uniqueById(tracks);
    var newIds = new Set(newTracks.map(function (track) { return String(track.id); }));
    var shownById = new Map(currentTracks.map(function (track) { return [String(track.id), track]; }));

    // Every staying box is measured before any box changes: its move is animated from there.
    var staying = [];
    newTracks.forEach(function (track) {
      var shown = shownById.get(String(track.id));
      var box = shown && findTrackElement(track.id);
      if (box) {
        staying.push({ box: box, first: box.getBoundingClientRect(), shown: shown, track: track });
      }
    });
    staying.forEach(function (entry) {
      refreshTrackElement(entry.box, entry.shown, entry.track);
    });

    currentTracks.forEach(function (track) {
      if (newIds.has(String(track.id))) {
        return;
      }
      var box = findTrackElement(track.id);
      if (!box) {
        return;
      }
      leavingBoxes.add(box);
      pinInPlace(box);
      animateExit(box, function () {
        box.remove();
      });
    });

    newTracks.forEach(function (track) {
      if (shownById.has(String(track.id))) {
        return;
      }
      var box = createTrackElement(track);
      if (config.stackDirection === 'up') {
        container.insertBefore(box, container.firstChild);
      } else {
        container.appendChild(box);
      }
      animateEnter(box);
    });

    if (config.animation !== 'none' && staying.length > 0) {
      requestAnimationFrame(function () {
        var moved = [];
        staying.forEach(function (entry) {
          var last = entry.box.getBoundingClientRect();
          var dx = entry.first.left - last.left;
          var dy = entry.first.top - last.top;
          if (dx !== 0 || dy !== 0) {
            entry.box.style.transition = 'none';
            entry.box.style.transform = 'translate(' + dx + 'px, ' + dy + 'px)';
            moved.push(entry.box);
          }
        });
        requestAnimationFrame(function () {
          var duration = config.animationDuration;
          moved.forEach(function (box) {
            box.style.transition = 'transform ' + duration + 'ms ease';
            box.style.transform = '';
            setTimeout(function () {
              box.style.transition = '';
            }, duration);
          });
        });
      });
    }

    currentTracks = newTracks;
  }

  applyStyles();
  connect();
})();

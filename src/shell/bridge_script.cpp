/*
 * Holds the JavaScript that links the page with the program in both directions. Calls leave as
 * JSON text through the WebKit message handler, and the promise it returns is resolved with the
 * parsed answer or rejected with a plain error text. Short calls from invoke and invokeJson go
 * straight to send; a long invokeJson text is cut by pieceReader and passed by sendInPieces to the
 * same send, under a call number from nextCall that all its pieces share. Events come the other
 * way: the shell calls __emit, which hands them to the callbacks that listen has stored by name.
 */
#include "shell/bridge_script.h"

namespace tarvelo::shell {

// The text is a literal, so the pointer stays valid for the whole run and nobody frees it. The
// script spells out 'tarvelo' and 'bridge_piece' itself: they must stay equal to kChannelName and
// kCallPieceName, or calls are rejected or long ones are never joined. A second run in the same
// window returns at its first check, so the listeners are kept and the console is not wrapped
// twice. Without the message handler every call is rejected, while listen still works. The text
// must not contain the sequence that ends the raw literal.
const char* bridge_script() {
  // With PIECE_CHARS at 262144, a text of 600000 characters goes as pieces of 262144, 262144 and
  // 75712. sendInPieces reads one piece ahead, since only a null after it shows that a piece is
  // the last. The scheduled flag allows one pending timer, which keeps the pieces in order, as the
  // back end appends them in the order they come. After a refusal no further piece is sent. In
  // emit the list is copied first, so a callback that unlistens does not make the loop skip its
  // neighbour.
  return R"JS((function () {
  'use strict';
  if (window.__TARVELO__) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.tarvelo;
  var listeners = new Map();

  function errorText(e) {
    if (typeof e === 'string') return e;
    if (e && typeof e.message === 'string') return e.message;
    return String(e);
  }

  function invoke(name, args) {
    if (typeof name !== 'string') return Promise.reject('Command name must be a string');
    var message;
    try {
      message = JSON.stringify({ name: name, args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject('Arguments of ' + name + ' cannot be sent: ' + errorText(e));
    }
    return send(message);
  }

  function send(message) {
    if (!channel) return Promise.reject('The command channel is not available');
    return channel.postMessage(message).then(
      function (text) { return JSON.parse(text); },
      function (e) { throw errorText(e); });
  }

  // For arguments the page already holds as JSON text of an object, whole or in pieces to be
  // joined: sent as they are, without being parsed and written once more. The back end reads them
  // as it reads any message. A long text goes in pieces of its own, one a task: one message of
  // tens of megabytes holds the page's thread for as long as it is copied, and the keys typed
  // meanwhile wait. A few pieces are on their way at once, so the window reads one while the
  // next travel; the call's answer is the last piece's.
  var PIECE_CHARS = 262144;
  var PIECES_ON_THEIR_WAY = 4;
  var nextCall = 0;

  function invokeJson(name, argsText) {
    if (typeof name !== 'string') return Promise.reject('Command name must be a string');
    var texts = typeof argsText === 'string' ? [argsText] : argsText;
    if (!Array.isArray(texts) || !texts.every(function (text) { return typeof text === 'string'; }))
      return Promise.reject('Arguments of ' + name + ' must be JSON text');
    var length = texts.reduce(function (sum, text) { return sum + text.length; }, 0);
    // One join makes the message: the same text put together with + would be copied once more
    // when it is sent (an autosave of a long set, at every play).
    if (length <= PIECE_CHARS) return send(['{"name":', JSON.stringify(name), ',"args":'].concat(texts, '}').join(''));
    return sendInPieces(String(++nextCall), name, pieceReader(texts));
  }

  function sendInPieces(call, name, nextPiece) {
    return new Promise(function (resolve, reject) {
      var piece = nextPiece();
      var unanswered = 0;
      var failed = false;
      var scheduled = false;
      function schedule() {
        if (scheduled || failed || piece === null || unanswered >= PIECES_ON_THEIR_WAY) return;
        scheduled = true;
        setTimeout(sendOne, 0);
      }
      function sendOne() {
        scheduled = false;
        if (failed) return;
        // Each piece is cut when it is sent, so no task of the page holds more than one.
        var following = nextPiece();
        var args = { call: call, name: name, text: piece, last: following === null };
        piece = following;
        unanswered += 1;
        var sent = send(JSON.stringify({ name: 'bridge_piece', args: args }));
        if (args.last) {
          sent.then(resolve, reject);
          return;
        }
        sent.then(function () {
          unanswered -= 1;
          schedule();
        }, function (e) {
          failed = true;
          reject(e);
        });
        schedule();
      }
      sendOne();
    });
  }

  // Reads the texts as pieces of at most PIECE_CHARS characters, one a call, then null. A pair of
  // surrogates (one character) stays in one piece, as each piece is sent as a text of its own.
  function pieceReader(texts) {
    var index = 0;
    var at = 0;
    return function () {
      if (index >= texts.length) return null;
      var slices = [];
      var size = 0;
      while (index < texts.length && size < PIECE_CHARS) {
        var text = texts[index];
        var end = Math.min(text.length, at + PIECE_CHARS - size);
        var code = text.charCodeAt(end - 1);
        if (end < text.length && code >= 0xd800 && code <= 0xdbff) end -= 1;
        slices.push(text.slice(at, end));
        size += end - at;
        if (end < text.length) {
          at = end;
          break;
        }
        index += 1;
        at = 0;
      }
      return slices.join('');
    };
  }

  function listen(name, callback) {
    if (typeof callback !== 'function') throw new TypeError('listen needs a callback function');
    var key = String(name);
    var entry = { callback: callback };
    var list = listeners.get(key);
    if (!list) listeners.set(key, list = []);
    list.push(entry);
    return function unlisten() {
      var current = listeners.get(key);
      if (!current) return;
      var i = current.indexOf(entry);
      if (i >= 0) current.splice(i, 1);
      if (current.length === 0) listeners.delete(key);
    };
  }

  // Called by the shell with the name and the payload as JSON text. Each listener gets its
  // own copy of the payload, and one failing listener does not keep the event from the others.
  function emit(name, payloadText) {
    var list = listeners.get(name);
    if (!list) return;
    list.slice().forEach(function (entry) {
      try {
        entry.callback(JSON.parse(payloadText));
      } catch (e) {
        console.error('[Tarvelo] listener of ' + name + ' failed: ' + errorText(e));
      }
    });
  }

  // The page's console lines reach the program's output (see shell_window.cpp), and they carry
  // text from outside: an overlay client's deck id, a file's name. As in every other line the
  // program writes, control characters go out escaped (\n, \r, \t, \u00XX for the rest of C0,
  // DEL and C1), so that no such text ends its line, starts another or drives the terminal.
  var controls = /[\u0000-\u001f\u007f-\u009f]/g;
  function escapeControl(c) {
    if (c === '\n') return '\\n';
    if (c === '\r') return '\\r';
    if (c === '\t') return '\\t';
    return '\\u' + ('000' + c.charCodeAt(0).toString(16)).slice(-4);
  }
  function lineText(value) {
    if (typeof value === 'string') return value.replace(controls, escapeControl);
    if (!(value instanceof Error)) return value;
    // An error is kept whole unless its text needs escaping.
    var text = String(value);
    var escaped = text.replace(controls, escapeControl);
    return escaped === text ? value : escaped;
  }
  ['log', 'info', 'warn', 'error', 'debug'].forEach(function (level) {
    var write = console[level];
    if (typeof write !== 'function') return;
    console[level] = function () {
      return write.apply(console, Array.prototype.map.call(arguments, lineText));
    };
  });

  Object.defineProperty(window, '__TARVELO__', {
    value: Object.freeze({ invoke: invoke, invokeJson: invokeJson, listen: listen, __emit: emit }),
    writable: false,
    enumerable: false,
    configurable: false
  });
})();
)JS";
}

}  // namespace tarvelo::shell

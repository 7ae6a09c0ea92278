#include "shell/bridge_script.h"

namespace tarvelo::shell {

const char* bridge_script() {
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

  // For arguments the page already holds as JSON text of an object: sent as they are, without
  // being parsed and written once more. The back end reads them as it reads any message.
  function invokeJson(name, argsText) {
    if (typeof name !== 'string') return Promise.reject('Command name must be a string');
    if (typeof argsText !== 'string') return Promise.reject('Arguments of ' + name + ' must be JSON text');
    return send('{"name":' + JSON.stringify(name) + ',"args":' + argsText + '}');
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

#include "config/page_api_scripts.h"

namespace parlune {

namespace {

// The page API, in one place. Every page (remote ones included) gets these six
// scripts in its top frame, before its own scripts run:
//
//   __PARLUNE__.invoke(command, args) -> Promise
//       args: a plain object (sent as JSON), or a Uint8Array / ArrayBuffer (sent as a
//       byte payload); omitted means {}. Fulfilled with the command's JSON value,
//       rejected with its error text (a string).
//   __PARLUNE__.window.hide() / show() / minimize() / setFocus() / toggleMaximize() / isVisible()
//       the page's own window ("plugin:window|hide", ...).
//   __PARLUNE__.autostart.enable() / disable() / isEnabled()
//   __PARLUNE__.clipboard.readText() / writeText(text) / readImage() / writeImage(bytes)
//                        / writeHtml(html) / clear()
//   __PARLUNE__.notification.isPermissionGranted() / requestPermission() / notify(options)
//       options: a title, or {title, body}.
//   __PARLUNE__.shell.open(target)
//   __PARLUNE__.listen(event, handler) -> Promise of an unlisten function
//       handler({event, id, payload}) for each emit that reaches this page.
//   __PARLUNE__.emit(event, payload) / emitTo(target, event, payload)
//       to the listening pages of every window, or of the window labelled `target`.
//
// Each function goes through invoke with its command key, so every call passes the
// permission check. The bridge alone knows the name of the shell's message handler.

constexpr std::string_view kBridge = R"js((function () {
  'use strict';
  if (window.__PARLUNE__) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers['__PARLUNE_HANDLER_NAME__'];
  if (!channel) return;
  var send = channel.postMessage.bind(channel);
  var parse = JSON.parse, stringify = JSON.stringify;
  // A name goes whole and well formed: an unpaired surrogate would end it early.
  var wellFormed = String.prototype.toWellFormed, apply = Reflect.apply;

  function base64(bytes) {
    var text = '';
    for (var i = 0; i < bytes.length; i += 0x8000)
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(text);
  }

  function message(command, args) {
    if (args instanceof ArrayBuffer) return { c: command, b: base64(new Uint8Array(args)) };
    if (args instanceof Uint8Array) return { c: command, b: base64(args) };
    var json = stringify(args === undefined ? {} : args);
    return { c: command, j: json === undefined ? 'null' : json };
  }

  // The shell answers with the JSON text of the value, or with {e: error text}.
  function invoke(command, args) {
    var reply;
    try {
      var name = String(command);
      reply = send(message(wellFormed ? apply(wellFormed, name, []) : name, args));
    } catch (e) {
      return Promise.reject(String(e && e.message || e));
    }
    return reply.then(function (answer) {
      if (typeof answer === 'string') return parse(answer);
      throw answer.e;
    }, function (error) {
      throw error && typeof error.message === 'string' ? error.message : String(error);
    });
  }

  function command(key) { return function () { return invoke(key); }; }

  Object.defineProperty(window, '__PARLUNE__', {
    value: {
      invoke: invoke,
      window: {
        hide: command('plugin:window|hide'),
        show: command('plugin:window|show'),
        minimize: command('plugin:window|minimize'),
        setFocus: command('plugin:window|set_focus'),
        toggleMaximize: command('plugin:window|toggle_maximize'),
        isVisible: command('plugin:window|is_visible')
      }
    }
  });
})();
)js";

constexpr std::string_view kAutostart = R"js((function () {
  var bridge = window.__PARLUNE__;
  if (!bridge) return;
  bridge.autostart = {
    enable: function () { return bridge.invoke('plugin:autostart|enable'); },
    disable: function () { return bridge.invoke('plugin:autostart|disable'); },
    isEnabled: function () { return bridge.invoke('plugin:autostart|is_enabled'); }
  };
})();
)js";

constexpr std::string_view kClipboard = R"js((function () {
  var bridge = window.__PARLUNE__;
  if (!bridge) return;
  function call(name, args) { return bridge.invoke('plugin:clipboard-manager|' + name, args); }
  bridge.clipboard = {
    readText: function () { return call('read_text'); },
    writeText: function (text) { return call('write_text', { text: text }); },
    readImage: function () { return call('read_image'); },
    writeImage: function (bytes) { return call('write_image', bytes); },
    writeHtml: function (html) { return call('write_html', { html: html }); },
    clear: function () { return call('clear'); }
  };
})();
)js";

constexpr std::string_view kNotification = R"js((function () {
  var bridge = window.__PARLUNE__;
  if (!bridge) return;
  bridge.notification = {
    isPermissionGranted: function () { return bridge.invoke('plugin:notification|is_permission_granted'); },
    requestPermission: function () { return bridge.invoke('plugin:notification|request_permission'); },
    notify: function (options) {
      var o = typeof options === 'string' ? { title: options } : options;
      return bridge.invoke('plugin:notification|notify', { options: o });
    }
  };
})();
)js";

constexpr std::string_view kShell = R"js((function () {
  var bridge = window.__PARLUNE__;
  if (!bridge) return;
  bridge.shell = {
    open: function (target) { return bridge.invoke('plugin:shell|open', { path: target }); }
  };
})();
)js";

constexpr std::string_view kEvents = R"js((function () {
  var bridge = window.__PARLUNE__;
  if (!bridge) return;
  // This page's handlers by listener id; the shell calls __deliver with the ids of
  // this page that listen for the event.
  var handlers = new Map();
  bridge.__deliver = function (event, ids, payload) {
    ids.forEach(function (id) {
      var handler = handlers.get(id);
      // One failing handler does not keep the others from hearing the event.
      if (handler) Promise.resolve({ event: event, id: id, payload: payload }).then(handler);
    });
  };
  bridge.listen = function (event, handler) {
    return bridge.invoke('plugin:event|listen', { event: event }).then(function (id) {
      handlers.set(id, handler);
      return function unlisten() {
        handlers.delete(id);
        return bridge.invoke('plugin:event|unlisten', { event: event, eventId: id });
      };
    });
  };
  bridge.emit = function (event, payload) {
    return bridge.invoke('plugin:event|emit', { event: event, payload: payload });
  };
  bridge.emitTo = function (target, event, payload) {
    return bridge.invoke('plugin:event|emit_to', { target: target, event: event, payload: payload });
  };
})();
)js";

static_assert(kBridge.find(kBridgeHandlerToken) != std::string_view::npos);

}  // namespace

std::vector<std::string_view> page_api_scripts() {
  return {kBridge, kAutostart, kClipboard, kNotification, kShell, kEvents};
}

}  // namespace parlune

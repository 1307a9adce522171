#pragma once
// The one bridge between the program's pages and their native host, shared by the
// WebKitGTK host (Linux) and the WebView2 host (Windows) so that a page sees the same
// `window.__VELORIN__` ({invoke, listen}) and both hosts read and write the same
// messages. Only the transport differs, and the script picks it by what the engine
// offers:
//   - WebView2: chrome.webview.postMessage(text) up, web messages down;
//   - WebKitGTK: webkit.messageHandlers.velorin.postMessage(text), whose promise
//     carries the reply, and events handed to __VELORIN__.__receive(text).
//
// Messages are JSON texts:
//   page -> host, a call:   {"id":7,"cmd":"place","args":{"x":1,"y":2}}
//   host -> page, a reply:  {"id":7,"ok":true,"result":<JSON>}
//                           {"id":7,"ok":false,"error":"text"}
//   host -> page, an event: {"event":"name","payload":<JSON>}
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app.h"
#include "util/result.h"

namespace platform::page_bridge {

// The name under which the WebKitGTK host registers its message handler.
inline constexpr const char* kWebKitHandler = "velorin";

// Injected at document creation in the top frame, before any page script.
inline constexpr const char* kScript = R"JS((() => {
  if (window.__VELORIN__ || window.top !== window) return;
  const webview = window.chrome && window.chrome.webview;
  const webkit = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.velorin;
  const pending = new Map();
  const listeners = new Map();
  let nextCall = 1;
  let nextListener = 1;
  function receive(text) {
    let message;
    try { message = JSON.parse(text); } catch (error) { return; }
    if (!message || typeof message !== 'object') return;
    if (typeof message.event === 'string') {
      for (const [id, entry] of [...listeners]) {
        if (entry.event !== message.event) continue;
        try { entry.handler({ event: message.event, id, payload: message.payload }); } catch (error) { console.error(error); }
      }
      return;
    }
    const call = pending.get(message.id);
    if (!call) return;
    pending.delete(message.id);
    if (message.ok === true) call.resolve(message.result);
    else call.reject(new Error(String(message.error)));
  }
  function send(text) {
    if (webview) { webview.postMessage(text); return true; }
    if (webkit) {
      webkit.postMessage(text).then(receive, (error) => {
        const id = JSON.parse(text).id;
        receive(JSON.stringify({ id, ok: false, error: String(error && error.message || error) }));
      });
      return true;
    }
    return false;
  }
  if (webview) webview.addEventListener('message', (event) => { if (typeof event.data === 'string') receive(event.data); });
  const api = {
    invoke(command, args) {
      const id = nextCall++;
      const text = JSON.stringify({ id, cmd: String(command), args: args === undefined ? {} : args });
      return new Promise((resolve, reject) => {
        pending.set(id, { resolve, reject });
        if (!send(text)) { pending.delete(id); reject(new Error('no bridge')); }
      });
    },
    listen(event, handler) {
      const id = nextListener++;
      listeners.set(id, { event: String(event), handler });
      return Promise.resolve(() => { listeners.delete(id); });
    },
    __receive: receive,
  };
  Object.defineProperty(window, '__VELORIN__', { value: Object.freeze(api), writable: false, configurable: false });
})();)JS";

// A page's call as it arrived.
struct Call {
  std::int64_t id = 0;
  std::string command;
  std::string arguments;  // a JSON object or value, as compact text ("{}" when absent)
};

// Reads a call message: too_large when it is longer or nests deeper than a call may (the
// one check of a page's message; the reader and the copy of the arguments both follow
// the nesting, and a page could otherwise exhaust the stack), malformed when it is not a
// call.
util::Result<Call> parse_call(std::string_view text);

// The reply to call `id`: the result (JSON text) when ok, else the rejection text. A
// result that is not valid JSON is sent as a rejection rather than breaking the page.
std::string reply_message(std::int64_t id, bool ok, const std::string& json_or_error);

// An event for every listener of `event`; nothing when the payload is not JSON.
std::optional<std::string> event_message(const std::string& event, const std::string& payload_json);

}  // namespace platform::page_bridge

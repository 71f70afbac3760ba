// The script injected at document start into the main window's page: window.__TOVIK_IPC__.
//
// Calls, answers and events cross as JSON text and are parsed here, so key order survives.
// The native side answers through _answer(id, ok, text) and sends events through
// _event(name, payloadText), both called with arguments, never with data spliced into script.
//
// A call crosses as {"id":<digits>,"cmd":<JSON string>,"args":<JSON text>}, written in exactly
// that shape, so that the native side reads the id and the command before it reads the
// arguments: a call whose arguments it refuses still gets its answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovik {

struct ShimCall {
    std::uint64_t id = 0;
    // Nothing when the rest of the message is not in the shim's shape.
    std::optional<std::string> command;
    // As the page wrote it, unchecked: the shell checks it against the command.
    std::string_view args;
};

// The call in a message of the shim; nothing when it carries no call id, so that nobody waits
// for an answer.
std::optional<ShimCall> read_shim_call(std::string_view message);

inline constexpr std::string_view kIpcShim = R"JS((() => {
  if (window.__TOVIK_IPC__ || !window.webkit || !window.webkit.messageHandlers ||
      !window.webkit.messageHandlers.tovik) {
    return;
  }
  const channel = window.webkit.messageHandlers.tovik;
  const pending = new Map();
  const listeners = new Map();
  // Ids start at random, so that an answer meant for the page before a reload cannot settle a
  // call of this one.
  let nextCall = 1 + Math.floor(Math.random() * 2 ** 40);
  let nextListener = 1;

  const parse = (text) => {
    try {
      return JSON.parse(text);
    } catch (e) {
      return text;
    }
  };

  const invoke = (cmd, args) => new Promise((resolve, reject) => {
    const id = nextCall++;
    pending.set(id, { resolve, reject });
    try {
      // Arguments JSON cannot write (a function) go as null, which the shell refuses.
      const argsText = JSON.stringify(args ?? {}) ?? "null";
      channel.postMessage(`{"id":${id},"cmd":${JSON.stringify(String(cmd))},"args":${argsText}}`);
    } catch (e) {
      pending.delete(id);
      reject(String(e));
    }
  });

  const listen = async (event, callback) => {
    const id = nextListener++;
    let forName = listeners.get(event);
    if (!forName) {
      forName = new Map();
      listeners.set(event, forName);
    }
    forName.set(id, callback);
    try {
      await invoke("plugin:event|listen", { event, handler: id });
    } catch (e) {
      forName.delete(id);
      throw e;
    }
    return async () => {
      const current = listeners.get(event);
      if (!current || !current.delete(id)) return;
      await invoke("plugin:event|unlisten", { event, eventId: id });
    };
  };

  const ipc = {
    invoke,
    listen,
    set_min_size: (width, height) => invoke("plugin:window|set_min_size", { width, height }),
    set_size: (width, height) => invoke("plugin:window|set_size", { width, height }),
    center: () => invoke("plugin:window|center", {}),
    _answer(id, ok, text) {
      const call = pending.get(id);
      if (!call) return;
      pending.delete(id);
      (ok ? call.resolve : call.reject)(parse(text));
    },
    _event(name, payloadText) {
      const forName = listeners.get(name);
      if (!forName || forName.size === 0) return;
      const payload = parse(payloadText);
      for (const callback of [...forName.values()]) {
        try {
          callback({ event: name, payload });
        } catch (e) {
          console.error(e);
        }
      }
    },
  };
  Object.freeze(ipc);
  Object.defineProperty(window, "__TOVIK_IPC__", { value: ipc, writable: false, configurable: false });
})();
)JS";

}  // namespace tovik

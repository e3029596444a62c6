// The page side of the bridge. The shell evaluates this function at document
// start, before any script of the page, with its configuration and the
// engine's message channel:
//   config:      { token, entry, origins, methods }
//   openChannel: returns the function that sends one text to the native side
// It defines window.bridge.main.App.<Method> (each returns a promise) and
// window.bridge.events.on/off. Everything it uses later is taken here, at the
// start, so a page that replaces globals afterwards (JSON, Object.prototype,
// the channel object) never sees the launch token.
(config, openChannel) => {
  "use strict";
  // Engines may run this in frames and in documents of any origin: only a
  // top-level document of an allowed origin (scheme, host and port) gets it.
  if (window.top !== window || !config.origins.includes(window.location.origin)) return;

  const stringify = JSON.stringify;
  const send = openChannel();
  // Every message starts with the token: the native side compares this fixed
  // prefix before it reads anything else.
  const prefix = '{"token":' + stringify(config.token) + ",";
  const closeText = prefix + '"command":"close"}';
  const PromiseType = Promise;
  const TypeErrorType = TypeError;
  const ErrorType = Error;
  const logError = console.error.bind(console);
  const freeze = Object.freeze;
  const isArray = Array.isArray;

  let nextId = 1;
  const pending = new Map();
  const listeners = new Map();

  const deliverOne = (message) => {
    if (typeof message.event === "string") {
      const set = listeners.get(message.event);
      if (!set) return;
      for (const callback of [...set]) {
        try { callback(...message.data); } catch (e) { logError(e); }
      }
      return;
    }
    const call = pending.get(message.id);
    if (!call) return;
    pending.delete(message.id);
    if (message.ok) call.resolve(message.value); else call.reject(new ErrorType(message.error));
  };
  // The native side hands over one message or an array of several (every
  // result and event that became ready since its last delivery), in order.
  const deliver = (messages) => {
    if (!isArray(messages)) { deliverOne(messages); return; }
    const count = messages.length;
    for (let i = 0; i < count; i++) {
      try { deliverOne(messages[i]); } catch (e) { logError(e); }
    }
  };
  Object.defineProperty(window, config.entry, { value: deliver, enumerable: false, writable: false, configurable: false });

  // The message text is put together here rather than by stringifying an
  // object that holds the token: the page's toJSON hooks only ever see the
  // arguments.
  const invoke = (methodText, args) => new PromiseType((resolve, reject) => {
    const id = nextId++;
    let argsText;
    try { argsText = stringify(args); } catch (e) { reject(e); return; }
    if (typeof argsText !== "string") { reject(new TypeErrorType("the arguments cannot be sent")); return; }
    pending.set(id, { resolve, reject });
    try {
      send(prefix + '"id":' + id + ',"method":' + methodText + ',"args":' + argsText + "}");
    } catch (e) {
      pending.delete(id);
      reject(e);
    }
  });

  // The script's own close request goes to the shell, which treats it like the
  // window's close button (the engine may refuse window.close() once the frame
  // has added history entries).
  window.close = () => { try { send(closeText); } catch (e) { logError(e); } };

  const App = {};
  for (const name of config.methods) {
    const methodText = stringify(name);
    App[name] = (...args) => invoke(methodText, args);
  }
  const events = {
    on(name, callback) {
      if (typeof callback !== "function") throw new TypeErrorType("callback must be a function");
      if (!listeners.has(name)) listeners.set(name, new Set());
      listeners.get(name).add(callback);
      return () => events.off(name, callback);
    },
    off(name, callback) {
      const set = listeners.get(name);
      if (set) set.delete(callback);
    },
  };
  window.bridge = freeze({ main: freeze({ App: freeze(App) }), events: freeze(events) });
}

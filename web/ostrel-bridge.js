// The page side of the Ostrel bridge.
//
// The desktop host injects this file at document start. It gives the page
// `Ostrel.Plugins.<jsName>.<method>(options)`, which returns a Promise, and
// `Ostrel.Plugins.<jsName>.addListener(eventName, callback)`, which returns a
// handle with `remove()`. Messages go to native through the WebKit script
// message handler "ostrel"; native answers by evaluating
// `Ostrel.__receive(message)`, or `Ostrel.__fetch(path)` for an answer too
// large to evaluate, whose body the page fetches from the app scheme. The wire format is the one ostrel-sim speaks on
// its standard input and output, so the same runtime can be driven by
// ostrel-sim in tests: set `Ostrel.__post` to a function that takes the
// message object, and feed each output line to `Ostrel.__receive`.
(function (global) {
  'use strict';
  if (global.Ostrel && global.Ostrel.__installed) return;

  const pending = new Map(); // callbackId -> { resolve, reject }
  const listeners = new Map(); // callbackId -> { pluginId, callback }
  let nextId = 1;

  function post(message) {
    if (typeof Ostrel.__post === 'function') return Ostrel.__post(message);
    const handler = global.webkit && global.webkit.messageHandlers && global.webkit.messageHandlers.ostrel;
    if (!handler) throw new Error('The native bridge is not available');
    // The desktop host answers a call as the reply to its message (the
    // answer's JSON text); other answers come by script.
    const replied = handler.postMessage(JSON.stringify(message));
    if (replied && typeof replied.then === 'function')
      replied.then(
        (text) => {
          if (typeof text === 'string') deliver(JSON.parse(text));
        },
        () => {}
      );
  }

  function toError(wire) {
    const error = new Error((wire && wire.message) || 'Unknown error');
    if (wire && wire.code !== undefined) error.code = wire.code;
    if (wire && wire.data !== undefined) error.data = wire.data;
    if (wire && wire.cause !== undefined) error.cause = wire.cause;
    return error;
  }

  function call(pluginId, methodName, options) {
    return new Promise(function (resolve, reject) {
      const callbackId = String(nextId++);
      pending.set(callbackId, { resolve: resolve, reject: reject });
      try {
        post({ op: 'call', callbackId: callbackId, pluginId: pluginId, methodName: methodName, options: options || {} });
      } catch (e) {
        pending.delete(callbackId);
        reject(e);
      }
    });
  }

  function addListener(pluginId, eventName, callback) {
    if (typeof callback !== 'function') throw new TypeError('addListener needs a callback function');
    const callbackId = String(nextId++);
    listeners.set(callbackId, { pluginId: pluginId, callback: callback });
    post({ op: 'addListener', callbackId: callbackId, pluginId: pluginId, eventName: eventName });
    return {
      remove: function () {
        if (listeners.delete(callbackId)) post({ op: 'removeListener', callbackId: callbackId });
        return Promise.resolve();
      },
    };
  }

  function removeAllListeners(pluginId) {
    for (const [id, entry] of listeners) if (entry.pluginId === pluginId) listeners.delete(id);
    return call(pluginId, 'removeAllListeners', {});
  }

  // Window event data arrives as object-literal text written by native code.
  function parseLiteral(text) {
    try {
      return Function('"use strict"; return (' + text + ');')();
    } catch (e) {
      return undefined;
    }
  }

  function receive(message) {
    if (typeof message === 'string') message = JSON.parse(message);
    if (!message || typeof message !== 'object') return;
    switch (message.type) {
      case 'result': {
        const id = String(message.callbackId);
        const entry = pending.get(id);
        if (!entry) return;
        pending.delete(id);
        if (message.success) entry.resolve(message.data);
        else entry.reject(toError(message.error));
        return;
      }
      case 'event': {
        const entry = listeners.get(String(message.callbackId));
        if (!entry) return;
        try {
          entry.callback(message.data);
        } catch (e) {
          console.error(e);
        }
        return;
      }
      case 'windowEvent': {
        const event = new Event(message.eventName);
        const data = message.data !== undefined ? parseLiteral(message.data) : undefined;
        if (data && typeof data === 'object') Object.assign(event, data);
        global.dispatchEvent(event);
        return;
      }
      case 'jsEvent': {
        const target = message.target === 'document' && global.document ? global.document : global;
        target.dispatchEvent(new Event(message.eventName));
        return;
      }
      case 'eval':
        (0, eval)(message.js);
        return;
      default:
        return;
    }
  }

  // Answers too large to travel as script text wait in native code, and the
  // page fetches their body from the app scheme. Until one has arrived, the
  // messages after it wait behind it, so that everything keeps its order.
  let queue = null;
  function enqueue(step) {
    const next = (queue || Promise.resolve()).then(step);
    queue = next;
    next.then(function () {
      if (queue === next) queue = null;
    });
  }
  function deliver(message) {
    if (queue) enqueue(() => receive(message));
    else receive(message);
  }
  function fetchAnswer(path) {
    const body = fetch('ostrel://localhost' + path).then((response) => {
      if (!response.ok) throw new Error('status ' + response.status);
      return response.text();
    });
    enqueue(() =>
      body.then(
        (text) => receive(JSON.parse(text)),
        (e) => console.error('Ostrel: a large answer could not be loaded from ' + path + ': ' + e.message)
      )
    );
  }

  // The safe-area insets, as CSS custom properties on the root element:
  // --ostrel-safe-area-inset-top, -right, -bottom and -left, in CSS pixels.
  let safeArea = null;
  function applySafeArea() {
    const root = global.document && global.document.documentElement;
    if (!root || !safeArea) return !!root;
    for (const side of ['top', 'right', 'bottom', 'left'])
      root.style.setProperty('--ostrel-safe-area-inset-' + side, (Number(safeArea[side]) || 0) + 'px');
    return true;
  }
  function setSafeArea(insets) {
    safeArea = insets;
    if (!applySafeArea() && global.document)
      global.document.addEventListener('readystatechange', applySafeArea, { once: true });
  }

  const plugins = {};
  function plugin(jsName) {
    if (!plugins[jsName]) {
      plugins[jsName] = new Proxy(
        {},
        {
          get: function (target, method) {
            if (typeof method !== 'string' || method === 'then') return undefined;
            if (method === 'addListener') return (eventName, callback) => addListener(jsName, eventName, callback);
            if (method === 'removeAllListeners') return () => removeAllListeners(jsName);
            return (options) => call(jsName, method, options);
          },
        }
      );
    }
    return plugins[jsName];
  }

  const Ostrel = {
    __installed: true,
    __receive: deliver,
    __fetch: fetchAnswer,
    __setSafeArea: setSafeArea,
    __post: null,
    isNativePlatform: function () {
      return true;
    },
    getPlatform: function () {
      return 'desktop';
    },
    // A file the plug-ins wrote (photos, temporary files) as an address the
    // page can load. Only the app's temporary and data directories are served.
    convertFileSrc: function (path) {
      if (typeof path !== 'string' || !path.startsWith('/')) return path;
      return 'ostrel://localhost/_ostrel_file_' + encodeURI(path);
    },
    Plugins: new Proxy(
      {},
      {
        get: function (target, jsName) {
          return typeof jsName === 'string' && jsName !== 'then' ? plugin(jsName) : undefined;
        },
      }
    ),
  };
  global.Ostrel = Ostrel;
})(typeof window !== 'undefined' ? window : globalThis);

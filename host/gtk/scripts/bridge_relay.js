// Runs in an isolated script world of the app's top frame: the only place that can reach
// the host's message handler. It relays calls posted by this same window on the app's
// origin, and nothing from any other frame or origin.
(function (config) {
  'use strict';
  if (window !== window.top || location.origin !== config.appOrigin) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const host = handlers && handlers[config.handler];
  if (!host) return;
  const KEY = config.channel;
  const post = (data) => window.postMessage(data, '*');  // to this window only

  window.addEventListener('message', (event) => {
    if (event.source !== window || event.origin !== config.appOrigin) return;
    const data = event.data;
    if (!data || typeof data !== 'object' || data[KEY] !== 'call') return;
    if (typeof data.id !== 'number' || typeof data.body !== 'string') return;
    const id = data.id;
    host.postMessage(data.body).then(
      (value) => post({ [KEY]: 'reply', id, ok: true, value }),
      (error) => post({ [KEY]: 'reply', id, ok: false, error: error && error.message !== undefined ? String(error.message) : String(error) }));
  });

  // The host calls these (in this world only) to hand drag events and download outcomes to the page.
  Object.defineProperty(window, config.dragHook, {
    value: (event) => post({ [KEY]: 'drag', event }),
    enumerable: false, configurable: false, writable: false,
  });
  Object.defineProperty(window, config.downloadHook, {
    value: (event) => post({ [KEY]: 'download', event }),
    enumerable: false, configurable: false, writable: false,
  });
})

// window.tidewickHost: the desktop host, offered to the app's own top frame only.
//
//   invoke(command, args) -> Promise
//       Resolves to the command's JSON result, or to an ArrayBuffer for read_range, read_heads and
//       make_thumbs.
//       Rejects with the host's error text as a plain string.
//   mediaUrl(absolutePath) -> string
//       URL under which the loopback media origin serves that file with byte ranges
//       (the path percent-encoded as one URL component).
//   commandUrl(command) -> string
//       Address of a command on the loopback origin (read_range, read_heads, scan_folder, read_facts), for the
//       page's own workers: they POST the JSON arguments there and read the bytes themselves.
//   pickFolder({ title }) -> Promise<string|null>
//       The system's folder chooser; the chosen absolute path, or null on cancel.
//   message(text, { okCancel }) -> Promise<boolean>
//       A system message box with OK (or OK and Cancel); true when OK was pressed.
//   onDragDrop(handler) -> function that removes the handler
//       Files dragged onto the window from outside are taken by the host, never by the
//       web view. The handler gets one event object per step of such a drag:
//         { type: 'enter' }   the drag came over the window
//         { type: 'over' }    it moves over the window
//         { type: 'leave' }   it left the window (also sent just before a drop)
//         { type: 'drop', paths: ['/absolute/path', ...] }   local files and folders dropped
//   onDownload(handler) -> function that removes the handler
//       A download this page starts (a link with `download` to one of its own blob: URLs) is
//       saved in the user's download folder under a name no file has yet. The handler gets
//       one event object when it ends:
//         { type: 'saved', folder: '/home/u/Downloads', name: 'posting-plan (2).csv' }
//         { type: 'failed', error: 'the system's text' }
//
// Commands travel to an isolated script world that alone can reach the host; raw bytes
// (read_range, read_heads, make_thumbs) come through the host's web-process extension as one
// ArrayBuffer, or, where it is missing, straight from the loopback origin. The part both shells
// share is host/scripts/bridge_common.js, put in at the marker below when it is embedded.
(function (config) {
  'use strict';
  if (window !== window.top || location.origin !== config.appOrigin) return;
  if (Object.prototype.hasOwnProperty.call(window, 'tidewickHost')) return;

  // @bridge-common

  const KEY = config.channel;
  const post = window.postMessage.bind(window);
  // The extension's function, taken off the window before the page's own scripts run.
  let extension = null;
  if (config.bytesHook && typeof window[config.bytesHook] === 'function') {
    extension = window[config.bytesHook];
    delete window[config.bytesHook];
  }
  const pending = new Map();
  const downloadHandlers = new Set();
  let nextId = 1;

  // One request to the host over the relay; resolves to the host's JSON value.
  function ask(request) {
    return new Promise((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve, reject });
      post({ [KEY]: 'call', id, body: JSON.stringify(request) }, '*');
    }).then((text) => JSON.parse(text));
  }

  function sendBytes(command, argsJson, timeLimitMs) {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject('The host did not answer: no answer in ' + timeLimitMs / 1000 + ' s'), timeLimitMs);
      extension(command, argsJson, (error, bytes) => {
        clearTimeout(timer);
        if (error === null && bytes instanceof ArrayBuffer) resolve(bytes);
        else reject(String(error));
      });
    });
  }

  const { api, tell } = tidewickBridge(config, { ask, sendBytes: extension ? sendBytes : null, mediaBase: config.base + 'media/' });

  window.addEventListener('message', (event) => {
    if (event.source !== window || event.origin !== config.appOrigin) return;
    const data = event.data;
    if (!data || typeof data !== 'object' || !(KEY in data)) return;
    if (data[KEY] === 'reply') {
      const call = pending.get(data.id);
      if (!call) return;
      pending.delete(data.id);
      if (data.ok) call.resolve(data.value);
      else call.reject(String(data.error));
    } else if (data[KEY] === 'drag' && data.event && typeof data.event.type === 'string') {
      tell(data.event.type === 'drop'
        ? { type: 'drop', paths: Array.from(data.event.paths || [], String) }
        : { type: data.event.type });
    } else if (data[KEY] === 'download' && data.event && typeof data.event.type === 'string') {
      const event = data.event.type === 'saved'
        ? { type: 'saved', folder: String(data.event.folder), name: String(data.event.name) }
        : { type: 'failed', error: String(data.event.error) };
      for (const handler of [...downloadHandlers]) {
        try { handler(event); } catch (e) { console.error(e); }
      }
    }
  });

  function commandUrl(command) {
    return config.base + 'cmd/' + encodeURIComponent(String(command));
  }

  function message(text, options) {
    const okCancel = !!(options && options.okCancel);
    if (config.automated) {
      // Under WebDriver the page's own boxes are what the driver can see and answer.
      if (okCancel) return Promise.resolve(window.confirm(String(text)));
      window.alert(String(text));
      return Promise.resolve(true);
    }
    return ask({ kind: 'message', text: String(text), okCancel });
  }

  function onDownload(handler) {
    if (typeof handler !== 'function') throw new TypeError('onDownload needs a function');
    downloadHandlers.add(handler);
    return () => downloadHandlers.delete(handler);
  }

  Object.defineProperty(window, 'tidewickHost', {
    value: Object.freeze({ ...api, commandUrl, message, onDownload }),
    enumerable: false, configurable: false, writable: false,
  });
})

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
// ArrayBuffer, or, where it is missing, straight from the loopback origin.
(function (config) {
  'use strict';
  if (window !== window.top || location.origin !== config.appOrigin) return;
  if (Object.prototype.hasOwnProperty.call(window, 'tidewickHost')) return;

  const KEY = config.channel;
  const post = window.postMessage.bind(window);
  // The extension's function, taken off the window before the page's own scripts run.
  let sendBytes = null;
  if (config.bytesHook && typeof window[config.bytesHook] === 'function') {
    sendBytes = window[config.bytesHook];
    delete window[config.bytesHook];
  }
  const fetchBytes = window.fetch.bind(window);
  const pending = new Map();
  const dropHandlers = new Set();
  const downloadHandlers = new Set();
  let nextId = 1;

  const errorText = (e) => (e && typeof e === 'object' && 'message' in e ? String(e.message) : String(e));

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
      for (const handler of [...dropHandlers]) {
        const event = data.event.type === 'drop'
          ? { type: 'drop', paths: Array.from(data.event.paths || [], String) }
          : { type: data.event.type };
        try { handler(event); } catch (e) { console.error(e); }
      }
    } else if (data[KEY] === 'download' && data.event && typeof data.event.type === 'string') {
      const event = data.event.type === 'saved'
        ? { type: 'saved', folder: String(data.event.folder), name: String(data.event.name) }
        : { type: 'failed', error: String(data.event.error) };
      for (const handler of [...downloadHandlers]) {
        try { handler(event); } catch (e) { console.error(e); }
      }
    }
  });

  // One request to the host over the relay; resolves to the host's reply text.
  function ask(request) {
    return new Promise((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve, reject });
      post({ [KEY]: 'call', id, body: JSON.stringify(request) }, '*');
    });
  }

  // A read the host never takes up (no descriptor or thread left to accept it) must still end:
  // the page reports the failure instead of waiting for good. Generous, for slow cards.
  const READ_TIME_LIMIT_MS = 120000;

  function bytesFromExtension(command, argsJson) {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject('The host did not answer: no answer in ' + READ_TIME_LIMIT_MS / 1000 + ' s'),
        READ_TIME_LIMIT_MS);
      sendBytes(command, argsJson, (error, bytes) => {
        clearTimeout(timer);
        if (error === null && bytes instanceof ArrayBuffer) resolve(bytes);
        else reject(String(error));
      });
    });
  }

  async function readBytes(command, argsJson) {
    if (sendBytes) return bytesFromExtension(command, argsJson);
    const signal = typeof AbortSignal.timeout === 'function' ? AbortSignal.timeout(READ_TIME_LIMIT_MS) : undefined;
    try {
      const response = await fetchBytes(config.base + 'cmd/' + command, {
        method: 'POST', body: argsJson, cache: 'no-store', credentials: 'omit', signal,
      });
      if (!response.ok) throw { hostText: await response.text() };
      return await response.arrayBuffer();
    } catch (e) {
      if (e && typeof e.hostText === 'string') throw e.hostText;
      throw 'The host did not answer: ' + errorText(e);
    }
  }

  function invoke(command, args) {
    let argsJson;
    try {
      argsJson = JSON.stringify(args === undefined ? {} : args);
    } catch (e) {
      return Promise.reject(errorText(e));
    }
    command = String(command);
    if (command === 'read_range' || command === 'read_heads' || command === 'make_thumbs') return readBytes(command, argsJson);
    return ask({ kind: 'invoke', command, args: argsJson }).then((text) => JSON.parse(text));
  }

  function mediaUrl(absolutePath) {
    let path = String(absolutePath);
    if (typeof path.toWellFormed === 'function') path = path.toWellFormed();
    return config.base + 'media/' + encodeURIComponent(path);
  }

  function commandUrl(command) {
    return config.base + 'cmd/' + encodeURIComponent(String(command));
  }

  function pickFolder(options) {
    const title = options && options.title != null ? String(options.title) : '';
    return ask({ kind: 'pickFolder', title }).then((text) => JSON.parse(text));
  }

  function message(text, options) {
    const okCancel = !!(options && options.okCancel);
    if (config.automated) {
      // Under WebDriver the page's own boxes are what the driver can see and answer.
      if (okCancel) return Promise.resolve(window.confirm(String(text)));
      window.alert(String(text));
      return Promise.resolve(true);
    }
    return ask({ kind: 'message', text: String(text), okCancel }).then((reply) => JSON.parse(reply));
  }

  function onDragDrop(handler) {
    if (typeof handler !== 'function') throw new TypeError('onDragDrop needs a function');
    dropHandlers.add(handler);
    return () => dropHandlers.delete(handler);
  }

  function onDownload(handler) {
    if (typeof handler !== 'function') throw new TypeError('onDownload needs a function');
    downloadHandlers.add(handler);
    return () => downloadHandlers.delete(handler);
  }

  Object.defineProperty(window, 'tidewickHost', {
    value: Object.freeze({ invoke, mediaUrl, commandUrl, pickFolder, message, onDragDrop, onDownload }),
    enumerable: false, configurable: false, writable: false,
  });
})

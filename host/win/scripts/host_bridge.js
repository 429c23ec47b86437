// window.tidewickHost in the Windows app (WebView2), offered to the app's own top frame only.
//
//   invoke(command, args) -> Promise
//       Resolves to the command's JSON result, or to an ArrayBuffer for read_range, read_heads and
//       make_thumbs. Rejects with the host's error text as a plain string.
//   mediaUrl(absolutePath) -> string
//       URL under which the host serves that file with byte ranges: the media origin (named after
//       the scheme "media"), this run's token, then the path percent-encoded as one URL component.
//   pickFolder({ title }) -> Promise<string|null>
//   message(text, { okCancel }) -> Promise<boolean>
//   onDragDrop(handler) -> function that removes the handler
//       Files dragged onto the window reach the handler as { type: 'enter' | 'over' | 'leave' }
//       and { type: 'drop', paths: ['C:\\absolute\\path', ...] }, never as the page's own drops.
//
// JSON commands and dialogs travel as web messages, which the host takes only from the app's
// origin; raw bytes come from a POST to the app origin under this run's token, which the host
// answers itself, so they arrive as one ArrayBuffer.
(function (config) {
  'use strict';
  if (window !== window.top || location.origin !== config.appOrigin) return;
  if (Object.prototype.hasOwnProperty.call(window, 'tidewickHost')) return;
  const webview = window.chrome && window.chrome.webview;
  if (!webview) return;

  const KEY = config.channel;
  const fetchBytes = window.fetch.bind(window);
  const pending = new Map();
  const dropHandlers = new Set();
  let nextId = 1;

  const errorText = (e) => (e && typeof e === 'object' && 'message' in e ? String(e.message) : String(e));

  webview.addEventListener('message', (event) => {
    const data = event.data;
    if (!data || typeof data !== 'object' || data[KEY] !== 'reply') return;
    const call = pending.get(data.id);
    if (!call) return;
    pending.delete(data.id);
    if (data.ok) call.resolve(data.value);
    else call.reject(String(data.error));
  });

  // One request to the host; resolves to its JSON value.
  function ask(request, objects) {
    return new Promise((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve, reject });
      const text = JSON.stringify({ ...request, id });
      if (objects) webview.postMessageWithAdditionalObjects(text, objects);
      else webview.postMessage(text);
    });
  }

  const READ_TIME_LIMIT_MS = 120000;

  async function readBytes(command, argsJson) {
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
    return ask({ kind: 'invoke', command, args: argsJson });
  }

  function mediaUrl(absolutePath) {
    let path = String(absolutePath);
    if (typeof path.toWellFormed === 'function') path = path.toWellFormed();
    return config.mediaBase + encodeURIComponent(path);
  }

  function pickFolder(options) {
    const title = options && options.title != null ? String(options.title) : '';
    return ask({ kind: 'pickFolder', title });
  }

  function message(text, options) {
    return ask({ kind: 'message', text: String(text), okCancel: !!(options && options.okCancel) });
  }

  function onDragDrop(handler) {
    if (typeof handler !== 'function') throw new TypeError('onDragDrop needs a function');
    dropHandlers.add(handler);
    return () => dropHandlers.delete(handler);
  }

  function tell(event) {
    for (const handler of [...dropHandlers]) {
      try { handler(event); } catch (e) { console.error(e); }
    }
  }

  // Files from outside: the host learns their paths from the dropped File objects. The page's
  // own drop handlers never see them, and the view never opens a dropped file as a page.
  const fromOutside = (e) => !!(e.dataTransfer && Array.from(e.dataTransfer.types || []).includes('Files'));
  let depth = 0;
  window.addEventListener('dragenter', (e) => {
    if (!fromOutside(e)) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    if (depth++ === 0) tell({ type: 'enter' });
  }, true);
  window.addEventListener('dragover', (e) => {
    if (!fromOutside(e)) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    e.dataTransfer.dropEffect = 'copy';
    tell({ type: 'over' });
  }, true);
  window.addEventListener('dragleave', (e) => {
    if (!fromOutside(e)) return;
    e.stopImmediatePropagation();
    if (depth > 0 && --depth === 0) tell({ type: 'leave' });
  }, true);
  window.addEventListener('drop', (e) => {
    if (!fromOutside(e)) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    depth = 0;
    tell({ type: 'leave' });
    const files = Array.from(e.dataTransfer.files || []);
    if (!files.length) return;
    ask({ kind: 'drop' }, files).then(
      (paths) => tell({ type: 'drop', paths: Array.from(paths || [], String) }),
      (error) => console.error(error));
  }, true);

  Object.defineProperty(window, 'tidewickHost', {
    value: Object.freeze({ invoke, mediaUrl, pickFolder, message, onDragDrop }),
    enumerable: false, configurable: false, writable: false,
  });
})

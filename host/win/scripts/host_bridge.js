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
// answers itself, so they arrive as one ArrayBuffer. The part both shells share is
// host/scripts/bridge_common.js, put in at the marker below when it is embedded.
(function (config) {
  'use strict';
  if (window !== window.top || location.origin !== config.appOrigin) return;
  if (Object.prototype.hasOwnProperty.call(window, 'tidewickHost')) return;
  const webview = window.chrome && window.chrome.webview;
  if (!webview) return;

  // @bridge-common

  const KEY = config.channel;
  const pending = new Map();
  let nextId = 1;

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

  const { api, tell } = tidewickBridge(config, { ask, mediaBase: config.mediaBase });

  function message(text, options) {
    return ask({ kind: 'message', text: String(text), okCancel: !!(options && options.okCancel) });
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
    value: Object.freeze({ ...api, message }),
    enumerable: false, configurable: false, writable: false,
  });
})

// The part of window.tidewickHost that both desktop shells share, spliced into each shell's
// bridge script where it says so when the script is embedded (embed_text.cmake). What differs
// comes in `shell`:
//   ask(request) -> Promise of the host's JSON value (rejects with its error text)
//   sendBytes(command, argsJson) -> Promise of an ArrayBuffer, or absent: then byte commands
//       are POSTed to config.base + 'cmd/' + command, which the host answers itself
//   mediaBase: the address the media answers' paths follow
// Gives { api, tell, errorText }: the object's common functions, the drag handlers' caller.
function tidewickBridge(config, shell) {
  const fetchBytes = window.fetch.bind(window);
  const dropHandlers = new Set();

  const errorText = (e) => (e && typeof e === 'object' && 'message' in e ? String(e.message) : String(e));

  // A read the host never takes up must still end: the page reports the failure instead of
  // waiting for good. Generous, for slow cards.
  const READ_TIME_LIMIT_MS = 120000;

  async function postBytes(command, argsJson) {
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
    if (command === 'read_range' || command === 'read_heads' || command === 'make_thumbs') {
      return shell.sendBytes ? shell.sendBytes(command, argsJson, READ_TIME_LIMIT_MS) : postBytes(command, argsJson);
    }
    return shell.ask({ kind: 'invoke', command, args: argsJson });
  }

  function mediaUrl(absolutePath) {
    let path = String(absolutePath);
    if (typeof path.toWellFormed === 'function') path = path.toWellFormed();
    return shell.mediaBase + encodeURIComponent(path);
  }

  function pickFolder(options) {
    const title = options && options.title != null ? String(options.title) : '';
    return shell.ask({ kind: 'pickFolder', title });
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

  return { api: { invoke, mediaUrl, pickFolder, onDragDrop }, tell, errorText };
}

// The Windows app's bridge script (host/win/scripts/host_bridge.js) in a page with a fake
// chrome.webview: what it posts to the host, how replies and byte answers come back, drops.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import vm from 'node:vm';

// As the build embeds it: with the part both shells share put in at its marker.
const SOURCE = readFileSync(new URL('../../host/win/scripts/host_bridge.js', import.meta.url), 'utf8')
  .replace('// @bridge-common', () => readFileSync(new URL('../../host/scripts/bridge_common.js', import.meta.url), 'utf8'));
const CONFIG = {
  appOrigin: 'https://tidewick.localhost',
  channel: 'tidewick_abc',
  base: 'https://tidewick.localhost/t0k3n/',
  mediaBase: 'https://media.localhost/t0k3n/',
};

// A page on `origin` with the script run in it; `fetch` answers byte calls.
function page({ origin = CONFIG.appOrigin, top = true, fetch } = {}) {
  const posted = [];
  const webviewListeners = [];
  const windowListeners = {};
  const webview = {
    postMessage: (text) => posted.push({ text: JSON.parse(text) }),
    postMessageWithAdditionalObjects: (text, objects) => posted.push({ text: JSON.parse(text), objects }),
    addEventListener: (type, fn) => { if (type === 'message') webviewListeners.push(fn); },
  };
  const window = {
    chrome: { webview },
    location: { origin },
    fetch: fetch || (async () => { throw new Error('no fetch'); }),
    addEventListener: (type, fn) => { (windowListeners[type] ||= []).push(fn); },
  };
  window.window = window;
  window.top = top ? window : {};
  Object.assign(window, { console, AbortSignal, setTimeout });
  vm.createContext(window);  // the page's global object
  vm.runInContext(`(${SOURCE})(${JSON.stringify(CONFIG)})`, window);
  const reply = (data) => webviewListeners.forEach((fn) => fn({ data }));
  const fire = (type, event) => (windowListeners[type] || []).forEach((fn) => fn(event));
  return { host: window.tidewickHost, posted, reply, fire };
}

test('only the app\'s own top frame gets the host', () => {
  assert.equal(typeof page().host, 'object');
  assert.equal(page({ origin: 'https://evil.example' }).host, undefined);
  assert.equal(page({ top: false }).host, undefined);
});

test('JSON commands go as web messages and come back by id; failures are plain texts', async () => {
  const { host, posted, reply } = page();
  const exists = host.invoke('path_exists', { path: 'C:\\Trips' });
  const missing = host.invoke('nope', {});
  assert.deepEqual(posted.map((p) => p.text), [
    { kind: 'invoke', command: 'path_exists', args: '{"path":"C:\\\\Trips"}', id: 1 },
    { kind: 'invoke', command: 'nope', args: '{}', id: 2 },
  ]);
  reply({ tidewick_other: 'reply', id: 1, ok: true, value: false });  // not this channel: ignored
  reply({ [CONFIG.channel]: 'reply', id: 2, ok: false, error: 'Command nope not found' });
  reply({ [CONFIG.channel]: 'reply', id: 1, ok: true, value: true });
  assert.equal(await exists, true);
  await assert.rejects(missing, (e) => e === 'Command nope not found');
});

test('byte commands are POSTed under the token and resolve to an ArrayBuffer', async () => {
  const calls = [];
  const fetch = async (url, init) => {
    calls.push({ url, init });
    const args = JSON.parse(init.body);
    if (args.path === 'gone') return { ok: false, text: async () => 'File not found. (os error 2)' };
    return { ok: true, arrayBuffer: async () => new Uint8Array([1, 2, 3]).buffer };
  };
  const { host, posted } = page({ fetch });
  const bytes = await host.invoke('read_range', { path: 'C:\\a.mp4', start: 0, len: 3 });
  assert.deepEqual([...new Uint8Array(bytes)], [1, 2, 3]);
  assert.equal(calls[0].url, CONFIG.base + 'cmd/read_range');
  assert.equal(calls[0].init.method, 'POST');
  await assert.rejects(host.invoke('read_heads', { path: 'gone' }), (e) => e === 'File not found. (os error 2)');
  assert.equal(posted.length, 0);  // nothing of it on the message route
});

test('media addresses carry the whole path as one component', () => {
  const { host } = page();
  assert.equal(host.mediaUrl('C:\\Trips\\a b.mp4'), CONFIG.mediaBase + 'C%3A%5CTrips%5Ca%20b.mp4');
});

test('dialogs ask the host and resolve to its answer', async () => {
  const { host, posted, reply } = page();
  const picked = host.pickFolder({ title: 'Choose' });
  const ok = host.message('Replace?', { okCancel: true });
  assert.deepEqual(posted.map((p) => p.text), [
    { kind: 'pickFolder', title: 'Choose', id: 1 },
    { kind: 'message', text: 'Replace?', okCancel: true, id: 2 },
  ]);
  reply({ [CONFIG.channel]: 'reply', id: 1, ok: true, value: 'D:\\Trip' });
  reply({ [CONFIG.channel]: 'reply', id: 2, ok: true, value: false });
  assert.equal(await picked, 'D:\\Trip');
  assert.equal(await ok, false);
});

test('files dropped from outside reach the handlers as paths, never the page\'s own drop', async () => {
  const { host, posted, reply, fire } = page();
  const seen = [];
  host.onDragDrop((e) => seen.push(e));
  let stopped = 0;
  const event = (files) => ({
    dataTransfer: { types: ['Files'], files, dropEffect: 'none' },
    preventDefault() {},
    stopImmediatePropagation() { stopped++; },
  });
  const files = [{ name: 'Trip' }];
  fire('dragenter', event(files));
  fire('dragover', event(files));
  fire('drop', event(files));
  assert.equal(stopped, 3);
  assert.equal(posted[0].text.kind, 'drop');
  assert.equal(posted[0].objects.length, 1);
  assert.equal(posted[0].objects[0], files[0]);  // the File objects themselves, for their paths
  reply({ [CONFIG.channel]: 'reply', id: posted[0].text.id, ok: true, value: ['D:\\Trip'] });
  await new Promise((r) => setTimeout(r, 0));
  assert.deepEqual(JSON.parse(JSON.stringify(seen)), [{ type: 'enter' }, { type: 'over' }, { type: 'leave' }, { type: 'drop', paths: ['D:\\Trip'] }]);

  // A drag within the page (no files) is left alone.
  fire('drop', { dataTransfer: { types: ['text/plain'] }, stopImmediatePropagation() { stopped++; } });
  assert.equal(stopped, 3);
});

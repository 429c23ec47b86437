// Runs the page's facts worker under node's worker_threads: `self` is the port to the test.
// A folder walk is asked for with { type: 'walk', root, fates, ... }: the worker gets a folder
// handle over that real folder (see fs-handles.mjs). Files it sends back travel as their
// names and sizes (node would pass a File on as a bare Blob).
import { parentPort } from 'node:worker_threads';
import { dirHandle } from './fs-handles.mjs';

const sent = (m) => (m.type === 'walked' && m.files ? { ...m, files: m.files.map((f) => ({ name: f.name, size: f.size })) } : m);
globalThis.self = {
  onmessage: null,
  postMessage: (m, transfer) => parentPort.postMessage(sent(m), transfer),
};
parentPort.on('message', (data) => {
  if (data.type === 'walk') data = { ...data, dir: dirHandle(data.root, data.fates) };
  self.onmessage({ data });
});
await import('../../src/js/ui/facts.worker.js');
parentPort.postMessage({ type: 'ready' });

// Runs the page's facts worker under node's worker_threads: `self` is the port to the test.
import { parentPort } from 'node:worker_threads';

globalThis.self = {
  onmessage: null,
  postMessage: (m, transfer) => parentPort.postMessage(m, transfer),
};
parentPort.on('message', (data) => self.onmessage({ data }));
await import('../../src/js/ui/facts.worker.js');
parentPort.postMessage({ type: 'ready' });

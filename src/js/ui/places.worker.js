// Names places off the page's thread: takes the gazetteer as the page ships it (gzip, in base64
// text), unpacks it and builds its spatial index once, then answers batches of positions.
// In: { type: 'data', text } once, then { type: 'names', id, coords: Float64Array of lat, lon
// pairs }. Out: { type: 'ready', ms, count } or { type: 'failed', error }; per batch
// { type: 'names', id, labels, ms } (labels null when there is no gazetteer).
import { unpackGazetteer, openGazetteer } from '../core/gazetteer.js';

let loading = null; // promise of the open gazetteer, or of null when it failed

const B64 = new Uint8Array(128).fill(255);
'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/'.split('').forEach((c, i) => { B64[c.charCodeAt(0)] = i; });

function fromBase64(text) {
  if (typeof Uint8Array.fromBase64 === 'function') return Uint8Array.fromBase64(text.trim());
  const s = text.replace(/\s+/g, '');
  let n = s.length;
  while (n && s.charCodeAt(n - 1) === 61) n--; // "="
  const out = new Uint8Array(Math.floor((n * 3) / 4));
  let bits = 0;
  let acc = 0;
  let o = 0;
  for (let i = 0; i < n; i++) {
    const c = s.charCodeAt(i);
    const v = c < 128 ? B64[c] : 255;
    if (v === 255) throw new Error('The place data is damaged');
    acc = (acc << 6) | v;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out[o++] = (acc >> bits) & 0xff;
    }
  }
  return out;
}

async function open(text) {
  const t0 = performance.now();
  const packed = await new Response(new Blob([fromBase64(String(text))]).stream().pipeThrough(new DecompressionStream('gzip'))).arrayBuffer();
  const gaz = openGazetteer(unpackGazetteer(new Uint8Array(packed)));
  self.postMessage({ type: 'ready', ms: performance.now() - t0, count: gaz.count });
  return gaz;
}

function names(gaz, coords) {
  const labels = new Array(coords.length / 2);
  const seen = new Map();
  for (let k = 0; k < labels.length; k++) {
    const lat = coords[2 * k];
    const lon = coords[2 * k + 1];
    const key = `${lat},${lon}`;
    let label = seen.get(key);
    if (label === undefined) seen.set(key, (label = gaz.nearest(lat, lon)));
    labels[k] = label;
  }
  return labels;
}

self.onmessage = async (e) => {
  const m = e.data;
  if (m.type === 'data') {
    loading = open(m.text).catch((err) => {
      self.postMessage({ type: 'failed', error: String(err && err.message ? err.message : err) });
      return null;
    });
  } else if (m.type === 'names') {
    const gaz = await (loading ?? Promise.resolve(null));
    const t0 = performance.now();
    const labels = gaz ? names(gaz, m.coords) : null;
    self.postMessage({ type: 'names', id: m.id, labels, ms: performance.now() - t0 });
  }
};

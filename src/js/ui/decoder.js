// Photo decoder: bytes of a JPEG, PNG or HEIC (or a raw file's JPEG preview) to an upright canvas.
// Two workers decode; the page's thread is the fallback, and an image element the last resort.
import workerSource from './decoder.worker.js?text';

const jobs = new Map(); // job id -> { resolve, worker }
let nextJob = 0;
let workers = [];

function settle(id, bmp) {
  const job = jobs.get(id);
  if (!job) {
    if (bmp && bmp.close) bmp.close();
    return;
  }
  jobs.delete(id);
  job.resolve(bmp);
}

function startWorkers() {
  try {
    if (typeof Worker === 'undefined') return [];
    const url = URL.createObjectURL(new Blob([workerSource], { type: 'text/javascript' }));
    const list = [0, 1].map(() => {
      const w = new Worker(url);
      w.onmessage = (e) => {
        const { id, bmp, error } = e.data || {};
        settle(id, error ? null : bmp || null);
      };
      // A worker that dies (or never starts) must not leave its callers waiting.
      w.onerror = (e) => {
        if (e && e.preventDefault) e.preventDefault();
        workers = workers.filter((x) => x !== w);
        for (const [id, job] of jobs) if (job.worker === w) settle(id, null);
      };
      return w;
    });
    return list;
  } catch {
    return [];
  }
}

workers = startWorkers();

export function decodeOffThread(bytes, width) {
  if (!workers.length) return Promise.resolve(null);
  const id = ++nextJob;
  const worker = workers[id % workers.length];
  return new Promise((resolve) => {
    jobs.set(id, { resolve, worker });
    try {
      worker.postMessage({ id, blob: bytes, width });
    } catch {
      settle(id, null);
    }
  });
}

export async function decodeImage(bytes) {
  try {
    return await createImageBitmap(bytes);
  } catch {
    // fall through to the system's own decoder
  }
  const url = URL.createObjectURL(bytes);
  try {
    const img = new Image();
    img.src = url;
    await img.decode();
    return img;
  } finally {
    setTimeout(() => URL.revokeObjectURL(url), 2000);
  }
}

export function release(picture) {
  if (picture && typeof picture.close === 'function') picture.close();
}

function naturalSize(p) {
  if (typeof HTMLImageElement !== 'undefined' && p instanceof HTMLImageElement) return [p.naturalWidth, p.naturalHeight];
  return [p.width, p.height];
}

export function toCanvas(picture, width) {
  const [w0, h0] = naturalSize(picture);
  const k = Math.min(1, width / w0);
  const canvas = document.createElement('canvas');
  canvas.width = Math.max(1, Math.round(w0 * k));
  canvas.height = Math.max(1, Math.round(h0 * k));
  if (k === 1 && typeof picture.close === 'function') {
    const ctx = canvas.getContext('bitmaprenderer');
    if (ctx) {
      ctx.transferFromImageBitmap(picture);
      return canvas;
    }
  }
  canvas.getContext('2d').drawImage(picture, 0, 0, canvas.width, canvas.height);
  release(picture);
  return canvas;
}

export function turn(canvas, orientation) {
  if (orientation !== 3 && orientation !== 6 && orientation !== 8) return canvas;
  const quarter = orientation !== 3;
  if (quarter && canvas.height > canvas.width) return canvas;
  const out = document.createElement('canvas');
  out.width = quarter ? canvas.height : canvas.width;
  out.height = quarter ? canvas.width : canvas.height;
  const ctx = out.getContext('2d');
  ctx.translate(out.width / 2, out.height / 2);
  ctx.rotate(orientation === 6 ? Math.PI / 2 : orientation === 8 ? -Math.PI / 2 : Math.PI);
  ctx.drawImage(canvas, -canvas.width / 2, -canvas.height / 2);
  canvas.width = 0;
  canvas.height = 0;
  return out;
}

export async function photoCanvas(bytes, width, orientation = 1) {
  let picture = await decodeOffThread(bytes, width);
  if (!picture) picture = await decodeImage(bytes);
  return turn(toCanvas(picture, width), orientation);
}

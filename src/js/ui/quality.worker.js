// Quality readings off the page's thread. One request { jobs: [blob, …] } of thumbnail JPEGs;
// one reply { readings: [reading or null, …] } in the same order (null: the picture can't be
// decoded or is too small to judge). Each is read at its own size, as decoded, so the same
// thumbnail gives the same reading in every engine.
import { readQuality } from '../core/quality.js';

let canvas = null;
let ctx = null;

async function readingOf(blob) {
  let bmp = null;
  try {
    // Pixel values as stored: no colour profile applied, whatever the engine would do with one.
    bmp = await createImageBitmap(blob, { colorSpaceConversion: 'none' });
    const { width, height } = bmp;
    if (!canvas) {
      canvas = new OffscreenCanvas(width, height);
      ctx = canvas.getContext('2d', { willReadFrequently: true });
    } else {
      canvas.width = width;
      canvas.height = height;
    }
    ctx.drawImage(bmp, 0, 0);
    return readQuality(ctx.getImageData(0, 0, width, height).data, width, height);
  } catch {
    return null;
  } finally {
    if (bmp) bmp.close();
  }
}

self.onmessage = async (e) => {
  const jobs = Array.isArray(e.data?.jobs) ? e.data.jobs : [];
  const readings = [];
  for (const blob of jobs) readings.push(await readingOf(blob));
  self.postMessage({ readings });
};

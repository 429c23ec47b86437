// Photo decoding off the page's thread. One request {id, blob, width}; one reply {id, bmp} or {id, error}.
const DIRECT_MAX = 640;

async function isJpeg(blob) {
  const b = new Uint8Array(await blob.slice(0, 3).arrayBuffer());
  return b[0] === 0xff && b[1] === 0xd8 && b[2] === 0xff;
}

// JPEG decoders can decode at 1/2, 1/4 or 1/8 scale for a fraction of the work; ask for the
// smallest scale that still covers width in both directions (the picture may be turned),
// then resize to exactly width. The frame carries the EXIF orientation and applies it.
async function decodeJpegScaled(blob, width) {
  if (typeof ImageDecoder === 'undefined' || !(await isJpeg(blob))) return null;
  let decoder = null;
  let frame = null;
  try {
    decoder = new ImageDecoder({ data: await blob.arrayBuffer(), type: 'image/jpeg', desiredWidth: width, desiredHeight: width });
    frame = (await decoder.decode()).image;
    return await createImageBitmap(frame, { resizeWidth: width, resizeQuality: 'medium' });
  } catch {
    return null;
  } finally {
    if (frame) frame.close();
    if (decoder) decoder.close();
  }
}

async function decode(blob, width) {
  let bmp = null;
  if (width <= DIRECT_MAX) {
    bmp = await decodeJpegScaled(blob, width);
    if (!bmp) {
      try {
        bmp = await createImageBitmap(blob, { resizeWidth: width, resizeQuality: 'medium' });
      } catch {
        bmp = null;
      }
    }
  }
  if (!bmp) bmp = await createImageBitmap(blob);
  const k = Math.min(1, width / bmp.width);
  const w = Math.max(1, Math.round(bmp.width * k));
  const h = Math.max(1, Math.round(bmp.height * k));
  if (typeof OffscreenCanvas === 'undefined') return bmp;
  const canvas = new OffscreenCanvas(w, h);
  canvas.getContext('2d').drawImage(bmp, 0, 0, w, h);
  bmp.close();
  return canvas.transferToImageBitmap();
}

self.onmessage = async (e) => {
  const { id, blob, width } = e.data || {};
  try {
    const bmp = await decode(blob, width);
    self.postMessage({ id, bmp }, [bmp]);
  } catch (err) {
    self.postMessage({ id, error: String((err && err.message) || err) });
  }
};

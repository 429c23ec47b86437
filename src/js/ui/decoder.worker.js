// Photo decoding off the page's thread. One request {id, blob, width}; one reply {id, bmp} or {id, error}.
const DIRECT_MAX = 640;

async function decode(blob, width) {
  let bmp = null;
  if (width <= DIRECT_MAX) {
    try {
      bmp = await createImageBitmap(blob, { resizeWidth: width, resizeQuality: 'medium' });
    } catch {
      bmp = null;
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

// A picture's quality reading, made from its thumbnail's pixels: how sharp its best-focused
// region is, how it is exposed, and a small fingerprint of how it looks. Pure: pixels in, numbers
// out, so the page's workers in either setting give the same reading for the same thumbnail.
//
// - Sharpness: the picture is cut into a 4 x 4 grid and the three tiles with the most
//   Laplacian energy (0 1 0 / 1 -4 1 / 0 1 0) are its best-focused region, so a sharp subject
//   on a soft background counts as sharp. `focus` is their mean squared Laplacian, for comparing
//   frames of one moment. `sharp` is that energy over the first differences' energy in the same
//   tiles: blur takes the finest detail first, so the ratio falls with blur (about 1/(2 s^2) for
//   an edge s pixels wide) whatever the picture's contrast, and one threshold serves bright and
//   dark, busy and plain pictures. A picture with no edges to speak of gets no `sharp`.
// - Exposure: mean brightness and the 5th and 95th percentiles of luma (0-255).
// - Fingerprint: a 64-bit gradient hash (a 9 x 8 grey copy, each cell against its right-hand
//   neighbour), as 16 hex digits; pictures that look alike differ in few bits.
export const READING_VERSION = 1;

const GRID = 4;
const TOP_TILES = 3;

// Thresholds, on the scales above.
export const BLACK_P95 = 28;      // the brightest twentieth still nearly black: pocket, lens cap
export const DARK_MEAN = 40;      // too dark to post as it is
export const DARK_P95 = 100;
export const BRIGHT_MEAN = 215;   // washed out
export const BRIGHT_P5 = 150;
// Measured on 320-wide thumbnails of real photos: sharp ones 0.7-1.9 from the page's own decoder
// (a scaled JPEG decode, soft) and 1.4-3.8 from libvips or ImageMagick; blurred by 0.6 % of their
// width or more, 0.17-0.52 from either.
export const BLURRED_SHARP = 0.55;
export const SHARP_SHARP = 1.0;   // between the two: softish, neither starred nor rejected alone
const FLAT_GRADIENT = 6;          // below this mean squared step a picture has no edges to judge

// Luma of RGBA pixels (Rec. 601 weights, integer).
export function lumaOf(rgba, width, height) {
  const n = width * height;
  const y = new Uint8Array(n);
  for (let i = 0, p = 0; i < n; i++, p += 4) y[i] = (77 * rgba[p] + 150 * rgba[p + 1] + 29 * rgba[p + 2] + 128) >> 8;
  return y;
}

function exposure(y) {
  const hist = new Uint32Array(256);
  let sum = 0;
  for (let i = 0; i < y.length; i++) {
    hist[y[i]]++;
    sum += y[i];
  }
  const at = (frac) => {
    const want = frac * y.length;
    let acc = 0;
    for (let v = 0; v < 256; v++) {
      acc += hist[v];
      if (acc >= want) return v;
    }
    return 255;
  };
  return { mean: sum / y.length, p5: at(0.05), p95: at(0.95) };
}

// Per tile: Laplacian energy and first-difference energy (across and down).
function tiles(y, w, h) {
  const out = [];
  for (let ty = 0; ty < GRID; ty++) {
    for (let tx = 0; tx < GRID; tx++) {
      const x0 = Math.max(1, Math.floor((tx * w) / GRID));
      const x1 = Math.min(w - 1, Math.floor(((tx + 1) * w) / GRID));
      const y0 = Math.max(1, Math.floor((ty * h) / GRID));
      const y1 = Math.min(h - 1, Math.floor(((ty + 1) * h) / GRID));
      let lap = 0;
      let grad = 0;
      let n = 0;
      for (let yy = y0; yy < y1; yy++) {
        for (let i = yy * w + x0, end = yy * w + x1; i < end; i++) {
          const c = y[i];
          const L = y[i - 1] + y[i + 1] + y[i - w] + y[i + w] - 4 * c;
          const dx = y[i + 1] - c;
          const dy = y[i + w] - c;
          lap += L * L;
          grad += dx * dx + dy * dy;
          n++;
        }
      }
      if (n) out.push({ lap: lap / n, grad: grad / n });
    }
  }
  return out;
}

function gradientHash(y, w, h) {
  const cells = new Float64Array(72);
  for (let r = 0; r < 8; r++) {
    const ya = Math.floor((r * h) / 8);
    const yb = Math.max(ya + 1, Math.floor(((r + 1) * h) / 8));
    for (let c = 0; c < 9; c++) {
      const xa = Math.floor((c * w) / 9);
      const xb = Math.max(xa + 1, Math.floor(((c + 1) * w) / 9));
      let sum = 0;
      for (let yy = ya; yy < yb && yy < h; yy++) for (let xx = xa; xx < xb && xx < w; xx++) sum += y[yy * w + xx];
      cells[r * 9 + c] = sum / ((yb - ya) * (xb - xa));
    }
  }
  let hex = '';
  for (let r = 0; r < 8; r++) {
    let byte = 0;
    for (let c = 0; c < 8; c++) byte = (byte << 1) | (cells[r * 9 + c] < cells[r * 9 + c + 1] ? 1 : 0);
    hex += byte.toString(16).padStart(2, '0');
  }
  return hex;
}

const round = (v, k = 1000) => Math.round(v * k) / k;

// The reading of RGBA pixels `width` x `height`; null for a picture too small to judge.
export function readQuality(rgba, width, height) {
  if (!(width >= 16 && height >= 16) || rgba.length < width * height * 4) return null;
  const y = lumaOf(rgba, width, height);
  const ex = exposure(y);
  const best = tiles(y, width, height).sort((a, b) => b.lap - a.lap).slice(0, TOP_TILES);
  let lap = 0;
  let grad = 0;
  for (const t of best) {
    lap += t.lap;
    grad += t.grad;
  }
  const flat = grad / best.length < FLAT_GRADIENT;
  const sharp = grad > 0 ? lap / grad : 0;
  lap /= best.length;
  return {
    v: READING_VERSION,
    w: width,
    h: height,
    focus: round(lap, 10),
    sharp: flat ? null : round(sharp),
    mean: round(ex.mean, 10),
    p5: ex.p5,
    p95: ex.p95,
    hash: gradientHash(y, width, height),
  };
}

// A stored reading back from the thumbnail cache, or null when it is not one of ours.
export function cleanReading(r) {
  if (!r || typeof r !== 'object' || r.v !== READING_VERSION) return null;
  const num = (v) => typeof v === 'number' && Number.isFinite(v);
  if (!num(r.w) || !num(r.h) || !num(r.focus) || !num(r.mean) || !num(r.p5) || !num(r.p95)) return null;
  if (r.sharp !== null && !num(r.sharp)) return null;
  if (typeof r.hash !== 'string' || !/^[0-9a-f]{16}$/.test(r.hash)) return null;
  return r;
}

export const isNearlyBlack = (q) => Boolean(q) && q.p95 <= BLACK_P95;
export const isTooDark = (q) => Boolean(q) && (isNearlyBlack(q) || q.mean < DARK_MEAN || q.p95 < DARK_P95);
export const isTooBright = (q) => Boolean(q) && (q.mean > BRIGHT_MEAN || q.p5 > BRIGHT_P5);
export const isWellExposed = (q) => Boolean(q) && !isTooDark(q) && !isTooBright(q);
// Blurred: edges too soft. A picture with no edges at all (sky, a wall) is not called blurred.
export const isBlurred = (q) => Boolean(q) && q.sharp !== null && q.sharp < BLURRED_SHARP;
export const isSharp = (q) => Boolean(q) && q.sharp !== null && q.sharp >= SHARP_SHARP;

// The hash as two 32-bit halves, for counting differing bits.
export function hashParts(hex) {
  return [parseInt(hex.slice(0, 8), 16) >>> 0, parseInt(hex.slice(8, 16), 16) >>> 0];
}

function popcount(v) {
  v -= (v >>> 1) & 0x55555555;
  v = (v & 0x33333333) + ((v >>> 2) & 0x33333333);
  return (((v + (v >>> 4)) & 0x0f0f0f0f) * 0x01010101) >>> 24;
}

// Differing bits between two hashes given as parts.
export function hashDistance(a, b) {
  return popcount((a[0] ^ b[0]) >>> 0) + popcount((a[1] ^ b[1]) >>> 0);
}

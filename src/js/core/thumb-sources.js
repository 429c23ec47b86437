// Where a thumbnail's bytes come from, and the key it is cached under.
export const THUMB_WIDTH = 320;
export const MIN_PREVIEW_BYTES = 2000;
export const RAW_SCAN_BYTES = 4 * 1024 * 1024;
export const RAW_PREVIEW_MAX = 16 * 1024 * 1024;
export const RAW_SCAN_TRIES = 6;
// A failed start is skipped by 64 KiB past the next byte, so one broken stream is not retried at every marker.
export const RAW_SCAN_SKIP = 65537;
export const DIRECT_LIMIT = 300 * 1024 * 1024;

// "2|{path}|{size}|{lastModified}": clip.key is already "path|size".
export function cacheKey(clip) {
  return `2|${clip.key}|${clip.file.lastModified}`;
}

function pair(j) {
  if (Array.isArray(j)) return [Number(j[0]), Number(j[1])];
  if (j && typeof j === 'object') return [Number(j.offset ?? j.start), Number(j.length ?? j.len)];
  return [NaN, NaN];
}

// Embedded previews worth trying, as [start, end) byte ranges, in list order.
export function previewRanges(jpegs, fileSize) {
  const out = [];
  for (const j of jpegs || []) {
    const [off, len] = pair(j);
    if (!Number.isFinite(off) || !Number.isFinite(len) || off < 0) continue;
    if (len > MIN_PREVIEW_BYTES && off + len <= fileSize) out.push([off, off + len]);
  }
  return out;
}

// Places in a raw file's head where a JPEG stream (FF D8 FF) begins. Every place after
// the first is only reached when the one before failed, hence the skip.
export function rawJpegStarts(bytes) {
  const out = [];
  const n = bytes.length;
  let pos = 16;
  while (pos < n - 3 && out.length < RAW_SCAN_TRIES) {
    const i = bytes.indexOf(0xff, pos);
    if (i < 0 || i >= n - 3) break;
    if (bytes[i + 1] === 0xd8 && bytes[i + 2] === 0xff) {
      out.push(i);
      pos = i + RAW_SCAN_SKIP;
    } else {
      pos = i + 1;
    }
  }
  return out;
}

export function rawScanRanges(bytes, fileSize) {
  return rawJpegStarts(bytes).map((p) => [p, Math.min(p + RAW_PREVIEW_MAX, fileSize)]);
}

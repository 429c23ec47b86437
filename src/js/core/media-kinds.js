// Which file names count as footage. The host's folder scan applies the same rule.
export const VIDEO_RE = /\.(mp4|mov|m4v)$/i;
export const PHOTO_RE = /\.(jpg|jpeg|png|heic|heif|arw|cr2|cr3|nef|dng|raf|orf|rw2)$/i;
export const RAW_RE = /\.(arw|cr2|cr3|nef|dng|raf|orf|rw2)$/i;

export function isMedia(name) {
  const n = String(name);
  return !n.startsWith('.') && (VIDEO_RE.test(n) || PHOTO_RE.test(n));
}

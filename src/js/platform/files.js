// File sources: a browser File, or a NativeFile whose bytes come through the host.
import { invoke, hostMediaUrl } from './host.js';

const TYPES = {
  mp4: 'video/mp4', m4v: 'video/mp4', mov: 'video/quicktime',
  jpg: 'image/jpeg', jpeg: 'image/jpeg', png: 'image/png', heic: 'image/heic', heif: 'image/heif',
};
function typeOf(name) {
  const m = /\.([^.]+)$/.exec(name);
  return (m && TYPES[m[1].toLowerCase()]) || '';
}

export class NativeFile {
  // entry: one scan entry { path, rel, name, size, mtime }
  constructor(entry) {
    this.path = entry.path;
    this.name = entry.name;
    this.size = Number(entry.size) || 0;
    this.lastModified = Number(entry.mtime) || 0;
    this.url = hostMediaUrl(entry.path);
  }

  read(start, len) {
    return invoke('read_range', { path: this.path, start, len: Math.max(0, len) });
  }

  // Nothing is read until arrayBuffer() or blob() is called.
  slice(start = 0, end = this.size) {
    const s = Math.max(0, start);
    const e = Math.min(this.size, end);
    const type = typeOf(this.name);
    return {
      arrayBuffer: () => this.read(s, e - s),
      blob: async () => new Blob([await this.read(s, e - s)], { type }),
    };
  }

  async blob() {
    return new Blob([await this.read(0, this.size)], { type: typeOf(this.name) });
  }
}

// A Blob for any file source (a browser File is one); may be a promise for a NativeFile.
export function asBlob(src) {
  if (src == null) return null;
  if (typeof Blob !== 'undefined' && src instanceof Blob) return src;
  return src.blob();
}

// A URL for a video or image element and the operation that gives it back.
export function mediaUrl(file) {
  if (file instanceof NativeFile) return { url: file.url, release() {} };
  const url = URL.createObjectURL(file);
  return { url, release() { URL.revokeObjectURL(url); } };
}

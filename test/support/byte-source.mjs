// In-memory file sources for reader tests. Every slice is checked against the file
// (a reader must never ask for bytes outside it) and every read is logged.

export class OutsideFile extends Error {
  constructor(start, end, size) {
    super(`read of [${start}, ${end}) asked for bytes outside a file of ${size} bytes`);
    this.name = 'OutsideFile';
  }
}

// A file of `size` bytes, zeros except for `patches` ([{ at, bytes }]), so very large
// files can be described without holding them in memory.
export function sparseSource(size, patches = [], name = 'file.bin') {
  const reads = [];
  return {
    name,
    size,
    lastModified: 0,
    reads,
    slice(start = 0, end = size) {
      if (!(Number.isInteger(start) && Number.isInteger(end) && start >= 0 && start <= end && end <= size)) {
        throw new OutsideFile(start, end, size);
      }
      return {
        async arrayBuffer() {
          reads.push([start, end]);
          const out = new Uint8Array(end - start);
          for (const { at, bytes } of patches) {
            const from = Math.max(start, at);
            const to = Math.min(end, at + bytes.length);
            if (from < to) out.set(bytes.subarray(from - at, to - at), from - start);
          }
          return out.buffer;
        },
      };
    },
  };
}

export function bytesSource(bytes, name = 'file.bin') {
  return sparseSource(bytes.length, [{ at: 0, bytes }], name);
}

// A source whose reads fail, as read_range does for a vanished file.
export function failingSource(size, message = 'No such file or directory (os error 2)') {
  return {
    name: 'gone.bin',
    size,
    lastModified: 0,
    slice() {
      return { arrayBuffer: async () => { throw new Error(message); } };
    },
  };
}

export const latin1Bytes = (text) => Uint8Array.from(text, (c) => c.charCodeAt(0));

export function concat(...parts) {
  const total = parts.reduce((n, p) => n + p.length, 0);
  const out = new Uint8Array(total);
  let at = 0;
  for (const p of parts) { out.set(p, at); at += p.length; }
  return out;
}

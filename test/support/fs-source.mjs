// A file source over node's fs, shaped like the page's: name, size, lastModified and
// slice(start, end).arrayBuffer() with one positioned read per slice (as read_range does).
import { open, stat } from 'node:fs/promises';
import path from 'node:path';

export async function fsFileSource(filePath) {
  const st = await stat(filePath);
  const size = st.size;
  return {
    name: path.basename(filePath),
    path: filePath,
    size,
    lastModified: st.mtimeMs,
    slice(start = 0, end = size) {
      const from = Math.max(0, Math.min(start, size));
      const to = Math.max(from, Math.min(end, size));
      return {
        async arrayBuffer() {
          const buf = new ArrayBuffer(to - from);
          if (to === from) return buf;
          const fh = await open(filePath, 'r');
          try {
            const { bytesRead } = await fh.read(new Uint8Array(buf), 0, to - from, from);
            return bytesRead === buf.byteLength ? buf : buf.slice(0, bytesRead);
          } finally {
            await fh.close();
          }
        },
      };
    },
  };
}

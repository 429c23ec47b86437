// Files' first bytes from the desktop host: one read_heads request for a whole list of files
// where the host has it, one read_range per file otherwise.
import { invoke, errText } from './host.js';
import { readAll } from '../core/read-pool.js';

let batched = true; // until the host shows it lacks read_heads

// files: NativeFile[]. Gives { body } (a read_heads answer) or { heads: [{ head } | { error }] }.
export async function readHeads(files, len) {
  if (batched) {
    try {
      const body = await invoke('read_heads', { paths: files.map((f) => f.path), len });
      if (body instanceof ArrayBuffer) return { body };
      batched = false; // a host that answers it as an ordinary command has no binary form
    } catch (e) {
      if (/^Command read_heads not found/.test(errText(e))) batched = false;
      // otherwise the files are read one by one below, each failing on its own
    }
  }
  const heads = await readAll(files.length, async (k) => {
    const f = files[k];
    try {
      return { head: await f.read(0, Math.min(len, f.size)) };
    } catch (e) {
      return { error: errText(e) };
    }
  }, { limit: 8 });
  return { heads };
}

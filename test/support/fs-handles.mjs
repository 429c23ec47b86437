// A real folder as a browser folder handle: entries() lists it (sorted, as readdir gives),
// getFile() gives a File of the bytes and time on disk. fates: { absolute path: 'gone' |
// 'unreadable' | 'denied' }: a gone file fails getFile with NotFoundError, a denied one with
// NotAllowedError; an unreadable one opens but its bytes fail.
import fs from 'node:fs';
import path from 'node:path';

export function dirHandle(dir, fates = {}) {
  return {
    kind: 'directory',
    name: path.basename(dir),
    async *entries() {
      for (const e of fs.readdirSync(dir, { withFileTypes: true }).sort((a, b) => (a.name < b.name ? -1 : 1))) {
        const p = path.join(dir, e.name);
        yield [e.name, e.isDirectory() ? dirHandle(p, fates) : fileHandle(p, fates[p])];
      }
    },
  };
}

function fileHandle(p, fate) {
  return {
    kind: 'file',
    async getFile() {
      if (fate === 'gone') throw new DOMException('A requested file or directory could not be found', 'NotFoundError');
      if (fate === 'denied') throw new DOMException('Access to the file was denied', 'NotAllowedError');
      const file = new File([fs.readFileSync(p)], path.basename(p), { lastModified: fs.statSync(p).mtimeMs });
      if (fate !== 'unreadable') return file;
      const fail = () => { throw new DOMException('The file could not be read', 'NotReadableError'); };
      return {
        name: file.name, size: file.size, lastModified: file.lastModified,
        stream: () => new ReadableStream({ pull: fail }),
        slice: () => ({ arrayBuffer: async () => fail() }),
      };
    },
  };
}

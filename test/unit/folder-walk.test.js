import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mediaBelow } from '../../src/js/core/folder-walk.js';

// Folder handles shaped like the browser's, answering after random short delays so that
// listings and file openings finish out of order. tree: { name: subtree | fate }, where a
// file's fate is true (readable), 'gone' (deleted after listing) or an Error to fail with.
const later = () => new Promise((r) => setTimeout(r, Math.random() * 4));
function folder(tree, { failAfter } = {}) {
  return {
    kind: 'directory',
    async *entries() {
      let n = 0;
      for (const [name, fate] of Object.entries(tree)) {
        await later();
        if (failAfter != null && n++ === failAfter) throw new DOMException('The folder went away', 'NotFoundError');
        if (fate && typeof fate === 'object' && !(fate instanceof Error)) yield [name, folder(fate)];
        else yield [name, fileHandle(name, fate)];
      }
    },
  };
}
function fileHandle(name, fate) {
  return {
    kind: 'file',
    async getFile() {
      await later();
      if (fate === 'gone') throw new DOMException('A requested file could not be found', 'NotFoundError');
      if (fate instanceof Error) throw fate;
      return { name };
    },
  };
}

test('media files in listing order, depth first; hidden names, other files and vanished files left out', async () => {
  const tree = {
    'b.MP4': true,
    DCIM: { '100': { 'c.jpg': true, 'd.jpg': 'gone', 'e.CR2': true }, 'f.heic': true },
    '.hidden': { 'g.jpg': true },
    '.h.jpg': true,
    'notes.txt': true,
    'a.jpg': true,
    Empty: {},
    Z: { 'z.mov': true },
  };
  for (let round = 0; round < 5; round++) {
    const got = await mediaBelow(folder(tree), 'Trip/');
    assert.deepEqual(got.map((e) => e.rel), ['Trip/b.MP4', 'Trip/DCIM/100/c.jpg', 'Trip/DCIM/100/e.CR2', 'Trip/DCIM/f.heic', 'Trip/a.jpg', 'Trip/Z/z.mov']);
    assert.deepEqual(got.map((e) => e.file.name), got.map((e) => e.rel.split('/').pop()));
  }
});

test('any other failure fails the whole walk with its own error', async () => {
  const denied = new DOMException('Access denied', 'NotAllowedError');
  await assert.rejects(mediaBelow(folder({ 'a.jpg': true, S: { 'b.jpg': denied }, 'c.jpg': true }), 'T/'), denied);
  // A sub-folder whose listing breaks off.
  const broken = folder({ 'a.jpg': true });
  const top = { kind: 'directory', async *entries() { yield ['S', folder({ 'x.jpg': true, 'y.jpg': true }, { failAfter: 1 })]; yield ['b', broken]; } };
  await assert.rejects(mediaBelow(top, 'T/'), { name: 'NotFoundError', message: 'The folder went away' });
});

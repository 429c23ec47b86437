// The shared media fixtures and their exiftool manifest.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const sharedDir = () => process.env.TIDEWICK_SHARED || path.join(repo, '..', 'shared');
export const fixturesDir = () => path.join(sharedDir(), 'fixtures', 'media');

let cached = null;
export function manifest() {
  cached ??= JSON.parse(readFileSync(path.join(fixturesDir(), 'manifest.json'), 'utf8'));
  return cached;
}

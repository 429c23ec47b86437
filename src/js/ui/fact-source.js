// The one place that answers what a load's files say, in the app and in the page alone: the
// facts a browser folder walk's worker read while it walked, else the facts workers (which read
// browser files themselves or take the host's bytes or the host's own readings), else this
// thread's readers. Whatever the facts hold (dates, positions, ...) comes through here unchanged.
import { readAll, PROGRESS_EVERY } from '../core/read-pool.js';
import { factsOf } from '../core/facts.js';
import { walkedFacts, takeWalked } from './walker.js';
import { readFactsOffThread } from './fact-reader.js';

const LIMIT = 8;

// entries: [{ file, rel }]. Gives { facts, stats }: per entry, in entry order, its facts (null
// where a file gave none) and, for browser files a worker read, { name, size, lastModified } as
// it found them (else null). onProgress(done, count) after every 20th file; onEach(index,
// facts, stat) as each file's facts come in (an entry a failed worker answered is answered again).
export async function readEntryFacts(entries, onProgress, onEach) {
  const walk = walkedFacts(entries);
  if (walk) return takeWalked(walk, entries.length, onProgress, onEach);
  const off = await readFactsOffThread(entries, onProgress, onEach).catch((e) => {
    console.error(e);
    return null; // read them again on this thread
  });
  if (off) return off;
  const facts = await readAll(entries.length, (i) => factsOf(entries[i].file), {
    limit: LIMIT,
    onDone: (done, count) => { if (onProgress && done % PROGRESS_EVERY === 0) onProgress(done, count); },
  });
  // Entries a failed worker had already answered are answered again, by this thread's facts.
  for (let i = 0; i < entries.length; i++) onEach?.(i, facts[i], null);
  return { facts, stats: new Array(entries.length).fill(null) };
}

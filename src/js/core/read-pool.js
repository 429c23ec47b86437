// Runs readOne(i) for i = 0..count-1 with at most `limit` calls in flight.
// Indexes are taken in order between awaits, so none is read twice.
// onDone(done, count) runs after every finished call.
export async function readAll(count, readOne, { limit = 8, onDone } = {}) {
  const results = new Array(count);
  let next = 0;
  let done = 0;
  async function worker() {
    while (next < count) {
      const i = next++;
      results[i] = await readOne(i);
      done++;
      if (onDone) onDone(done, count);
    }
  }
  const workers = [];
  for (let w = 0; w < Math.min(limit, count); w++) workers.push(worker());
  await Promise.all(workers);
  return results;
}

export const PROGRESS_EVERY = 20;

// Answers come at most 20 files at a time, so each step of 20 is shown in a task of its own.
export function progressed(before, done, count, onProgress) {
  const step = Math.floor(done / PROGRESS_EVERY);
  if (onProgress && step > Math.floor(before / PROGRESS_EVERY)) onProgress(step * PROGRESS_EVERY, count);
}

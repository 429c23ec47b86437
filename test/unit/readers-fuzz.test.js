// Fuzzing the metadata readers with random and mutated real bytes: they must never throw
// anything but ShortRead, never hang and never ask for bytes outside the file.
// Longer runs: READERS_FUZZ_CASES=2000000 READERS_FUZZ_SEED=random node test/unit/readers-fuzz.test.js
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Worker } from 'node:worker_threads';
import { statSync } from 'node:fs';
import { fixturesDir, manifest } from '../support/fixtures.mjs';

const CASES = Number(process.env.READERS_FUZZ_CASES) || 100_000;
const SEED = process.env.READERS_FUZZ_SEED === 'random'
  ? Math.floor(Math.random() * 2 ** 32)
  : Number(process.env.READERS_FUZZ_SEED) || 20261213;
const STALL_MS = Number(process.env.READERS_FUZZ_STALL_MS) || 10_000;
const MAX_TEMPLATE_BYTES = 200_000;

test(`readers survive ${CASES} random and mutated files (seed ${SEED})`, { timeout: 120_000 + CASES * 5 }, async (t) => {
  const fixtures = manifest().files.map((f) => `${fixturesDir()}/${f.path}`)
    .filter((p) => statSync(p).size <= MAX_TEMPLATE_BYTES);
  assert.ok(fixtures.length > 20, 'fixture templates found');
  const progress = new SharedArrayBuffer(4);
  const current = new Int32Array(progress);
  const worker = new Worker(new URL('../support/readers-fuzz-worker.mjs', import.meta.url), {
    workerData: { cases: CASES, seed: SEED, fixtures, progress },
  });
  const result = await new Promise((resolve, reject) => {
    let last = -1;
    let lastChange = Date.now();
    const watchdog = setInterval(() => {
      const at = Atomics.load(current, 0);
      if (at !== last) { last = at; lastChange = Date.now(); return; }
      if (Date.now() - lastChange > STALL_MS) {
        clearInterval(watchdog);
        worker.terminate();
        reject(new Error(`case ${at} (seed ${SEED}) made no progress for ${STALL_MS} ms: a reader loops`));
      }
    }, 250);
    worker.on('message', (msg) => { clearInterval(watchdog); resolve(msg); });
    worker.on('error', (err) => { clearInterval(watchdog); reject(err); });
    worker.on('exit', (code) => { clearInterval(watchdog); if (code) reject(new Error(`fuzz worker exited with ${code}`)); });
  });
  if (result.failure) {
    const f = result.failure;
    assert.fail(`case ${f.case} (seed ${f.seed}, bytes in ${f.file}):\n${f.error}`);
  }
  const { cases, mutated, seconds } = result.stats;
  assert.equal(cases, CASES);
  t.diagnostic(`${cases} cases (${mutated} mutated fixtures) in ${seconds.toFixed(1)} s, ${Math.round(cases / seconds)} cases/s`);
});

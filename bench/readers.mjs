#!/usr/bin/env node
// Throughput of the metadata readers (photoMeta / mp4Meta in node, fs positioned reads,
// 8 files in flight as the loader does) against exiftool on the same folder, same run.
//   node bench/readers.mjs [DEST=/tmp/tidewick-readers-corpus] [ROUNDS=3]
// DEST is made with `make-corpus DEST --photos 2000 --videos 200 --raw 100` when it holds
// no corpus yet. Prints files/s for both (best of ROUNDS, interleaved) and the ratio.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { photoMeta } from '../src/js/core/photo.js';
import { mp4Meta } from '../src/js/core/mp4.js';
import { VIDEO_RE, isMedia } from '../src/js/core/media-kinds.js';
import { fsFileSource } from '../test/support/fs-source.mjs';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const shared = process.env.TIDEWICK_SHARED || path.join(repo, '..', 'shared');
const dest = path.resolve(process.argv[2] || '/tmp/tidewick-readers-corpus');
const rounds = Number(process.argv[3]) || 3;
const CORPUS_ARGS = ['--photos', '2000', '--videos', '200', '--raw', '100'];
const IN_FLIGHT = 8;

function corpus() {
  const expectedPath = path.join(dest, 'expected.json');
  const matches = (e) => e.arguments.photos === 2000 && e.arguments.videos === 200 && e.arguments.raw === 100;
  if (!existsSync(expectedPath) || !matches(JSON.parse(readFileSync(expectedPath, 'utf8')))) {
    const force = existsSync(expectedPath) ? ['--force'] : [];
    execFileSync('python3', [path.join(shared, 'tools', 'make-corpus'), dest, ...CORPUS_ARGS, ...force], { stdio: 'inherit' });
  }
  return JSON.parse(readFileSync(expectedPath, 'utf8'));
}

function listMedia(dir, out = []) {
  for (const e of readdirSync(dir, { withFileTypes: true })) {
    const p = path.join(dir, e.name);
    if (e.isDirectory()) listMedia(p, out);
    else if (e.isFile() && isMedia(e.name)) out.push(p);
  }
  return out;
}

async function runReaders(files) {
  const results = new Array(files.length);
  let next = 0;
  const worker = async () => {
    while (next < files.length) {
      const i = next++;
      const file = await fsFileSource(files[i]);
      try {
        results[i] = VIDEO_RE.test(file.name) ? await mp4Meta(file) : await photoMeta(file);
      } catch {
        results[i] = null;
      }
    }
  };
  const started = performance.now();
  await Promise.all(Array.from({ length: Math.min(IN_FLIGHT, files.length) }, worker));
  return { seconds: (performance.now() - started) / 1000, results };
}

const EXIFTOOL_ARGS = ['-fast2', '-n', '-q', '-DateTimeOriginal', '-ModifyDate', '-Make', '-Model',
  '-Orientation', '-CreateDate', '-Duration', '-r'];

function runExiftool() {
  return new Promise((resolve, reject) => {
    const started = performance.now();
    const child = spawn('exiftool', [...EXIFTOOL_ARGS, dest], { stdio: ['ignore', 'pipe', 'inherit'] });
    let lines = 0;
    child.stdout.on('data', (chunk) => { for (const b of chunk) if (b === 10) lines++; });
    child.on('error', reject);
    child.on('close', (code) => (code === 0 ? resolve({ seconds: (performance.now() - started) / 1000, lines })
      : reject(new Error(`exiftool exited with ${code}`))));
  });
}

// Shot times the corpus wrote: local camera time for photos, UTC for videos.
function agreement(expected, files, results) {
  const byPath = new Map(expected.files.map((f) => [path.join(dest, f.path), f]));
  let dated = 0, agree = 0;
  files.forEach((p, i) => {
    const want = byPath.get(p);
    const got = results[i]?.date;
    if (!want || !got) return;
    dated++;
    const ms = want.kind === 'video' ? Date.parse(want.shot_time_utc) : new Date(want.shot_time).getTime();
    if (got.getTime() === ms) agree++;
  });
  return { dated, agree };
}

const expected = corpus();
const files = listMedia(dest);
const videos = files.filter((f) => VIDEO_RE.test(f)).length;
console.log(`corpus: ${dest}: ${files.length} files (${files.length - videos} photos and raw files, ${videos} videos), ${(expected.counts.bytes / 1e6).toFixed(1)} MB`);

await runReaders(files); // warm the page cache for both tools
let ours = Infinity, theirs = Infinity, last = null;
for (let r = 0; r < rounds; r++) {
  const run = await runReaders(files);
  ours = Math.min(ours, run.seconds);
  last = run.results;
  theirs = Math.min(theirs, (await runExiftool()).seconds);
}
const { dated, agree } = agreement(expected, files, last);
const oursRate = files.length / ours;
const theirsRate = files.length / theirs;
console.log(`tidewick readers (node ${process.version}, ${IN_FLIGHT} in flight): ${files.length} files in ${ours.toFixed(3)} s = ${Math.round(oursRate)} files/s (best of ${rounds})`);
console.log(`exiftool ${EXIFTOOL_ARGS.join(' ')} DEST: ${files.length} files in ${theirs.toFixed(3)} s = ${Math.round(theirsRate)} files/s (best of ${rounds})`);
console.log(`ratio: ${(oursRate / theirsRate).toFixed(1)}x exiftool's throughput (goal: at least 10x)`);
console.log(`check: ${dated} of ${files.length} files dated from their data, ${agree} at the shot time make-corpus wrote`);

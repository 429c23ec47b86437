// Fuzz cases for the metadata readers, run in a worker so the test can stop a reader
// that never returns. Posts { done, stats } or { failure }; the current case number is
// kept in shared memory for the watchdog.
import { parentPort, workerData } from 'node:worker_threads';
import { readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { photoMeta, parseTiff } from '../../src/js/core/photo.js';
import { mp4Meta, findMvhd } from '../../src/js/core/mp4.js';
import { ShortRead } from '../../src/js/core/bytes.js';
import { now } from '../../src/js/core/clock.js';
import { bytesSource } from './byte-source.mjs';

const { cases, seed, fixtures, progress } = workerData;
const current = new Int32Array(progress);

// mulberry32: small, seedable, good enough to spread cases.
let state = seed >>> 0;
function rand() {
  state = (state + 0x6d2b79f5) >>> 0;
  let t = state;
  t = Math.imul(t ^ (t >>> 15), t | 1);
  t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}
const int = (n) => Math.floor(rand() * n);
const pick = (list) => list[int(list.length)];
const INTERESTING_32 = [0, 1, 2, 4, 7, 8, 9, 12, 16, 42, 92, 0x7f, 0xff, 0x100, 0xffff, 0x10000, 0x7fffffff, 0x80000000, 0xffffffff];
const smallNumber = (limit) => (rand() < 0.5 ? pick(INTERESTING_32) : int(limit));

// Bytes of one generated case, written into a reused buffer.
const out = { buf: new Uint8Array(1 << 20), at: 0 };
const room = (n) => {
  if (out.at + n > out.buf.length) { const b = new Uint8Array((out.at + n) * 2); b.set(out.buf); out.buf = b; }
};
const byte = (v) => { room(1); out.buf[out.at++] = v & 0xff; };
const randomBytes = (n) => { room(n); for (let i = 0; i < n; i++) out.buf[out.at++] = int(256); };
const ascii = (s) => { for (let i = 0; i < s.length; i++) byte(s.charCodeAt(i)); };
const put16 = (n, le = false) => (le ? (byte(n), byte(n >>> 8)) : (byte(n >>> 8), byte(n)));
const put32 = (n, le = false) => (le ? (put16(n, true), put16(n >>> 16, true)) : (put16(n >>> 16), put16(n)));
const patch32 = (at, n) => { const keep = out.at; out.at = at; put32(n); out.at = keep; };

const TAGS = [0x010f, 0x0110, 0x0132, 0x0112, 0x9003, 0x8769, 0x014a, 0x0201, 0x0202, 0x0111, 0x0117];
function randomTiff() {
  const le = rand() < 0.5;
  ascii(le ? 'II*\0' : 'MM\0*');
  put32(rand() < 0.8 ? 8 : smallNumber(600), le);
  const ifds = 1 + int(4);
  for (let k = 0; k < ifds; k++) {
    const n = rand() < 0.9 ? int(12) : smallNumber(0x10000);
    put16(n, le);
    for (let i = 0; i < Math.min(n, 12); i++) {
      put16(rand() < 0.9 ? pick(TAGS) : int(0x10000), le);
      put16(rand() < 0.7 ? pick([2, 3, 4, 13]) : int(20), le);
      put32(rand() < 0.6 ? int(30) : smallNumber(1000), le);
      put32(rand() < 0.6 ? int(400) : smallNumber(0x10000), le);
    }
    put32(rand() < 0.5 ? 0 : smallNumber(400), le);
  }
  if (rand() < 0.5) ascii('Canon EOS\0  2019:10:26 16:07:24\0');
  randomBytes(int(200));
}

function randomJpeg() {
  byte(0xff); byte(0xd8);
  const segments = int(6);
  for (let i = 0; i < segments; i++) {
    const marker = pick([0xe0, 0xe1, 0xe1, 0xda, 0xdb, 0xff, int(256)]);
    byte(rand() < 0.95 ? 0xff : int(256)); byte(marker);
    const lenAt = out.at;
    put16(0);
    if (marker === 0xe1 && rand() < 0.7) { ascii('Exif\0\0'); randomTiff(); } else randomBytes(int(40));
    const len = rand() < 0.8 ? out.at - lenAt : smallNumber(0x10000);
    out.buf[lenAt] = len >>> 8; out.buf[lenAt + 1] = len;
  }
}

const BOX_TYPES = ['ftyp', 'moov', 'mvhd', 'mdat', 'free', 'trak', 'udta'];
function randomBoxes(depth = 0) {
  const count = 1 + int(6);
  for (let i = 0; i < count; i++) {
    const type = pick(BOX_TYPES);
    const start = out.at;
    const form = rand();
    put32(form < 0.7 ? 0 : form < 0.8 ? 1 : smallNumber(1 << 16));
    ascii(type);
    if (form >= 0.7 && form < 0.8) { put32(rand() < 0.5 ? 0 : int(4)); put32(0); }
    if (type === 'mvhd') { byte(rand() < 0.5 ? 0 : rand() < 0.7 ? 1 : int(256)); randomBytes(3 + int(120)); }
    else if (type === 'moov' && depth < 2) randomBoxes(depth + 1);
    else randomBytes(int(64));
    if (form < 0.7) patch32(start, out.at - start);
    else if (form < 0.8) patch32(start + 12, rand() < 0.5 ? out.at - start : smallNumber(1 << 20));
  }
}

function randomCase() {
  out.at = 0;
  const r = rand();
  if (r < 0.25) randomBytes(rand() < 0.4 ? int(16) : rand() < 0.7 ? int(300) : int(4096));
  else if (r < 0.45) randomTiff();
  else if (r < 0.6) randomJpeg();
  else if (r < 0.8) randomBoxes();
  else if (r < 0.9) { ascii('FUJIFILMCCD-RAW '); randomBytes(int(120)); if (rand() < 0.5) randomTiff(); }
  else { randomBytes(4 + int(200)); randomTiff(); randomBytes(int(100)); }
  return out.buf.slice(0, out.at);
}

const u32 = (n, le = false) => { const b = new Uint8Array(4); new DataView(b.buffer).setUint32(0, n >>> 0, le); return b; };
const u16 = (n) => { const b = new Uint8Array(2); new DataView(b.buffer).setUint16(0, n & 0xffff); return b; };

function mutate(source) {
  const len = rand() < 0.6 ? Math.min(source.length, int(16384)) : source.length;
  const b = source.slice(0, len);
  const edits = 1 + int(10);
  for (let i = 0; i < edits && b.length; i++) {
    const at = int(b.length);
    const r = rand();
    if (r < 0.4) b[at] = int(256);
    else if (r < 0.6) b[at] ^= 1 << int(8);
    else if (r < 0.9 && at + 4 <= b.length) b.set(u32(pick(INTERESTING_32), rand() < 0.5), at);
    else if (at + 2 <= b.length) b.set(u16(pick(INTERESTING_32)), at);
  }
  return rand() < 0.1 ? b.subarray(0, int(b.length + 1)) : b;
}

function checkDate(date, what) {
  if (date === null) return;
  if (!(date instanceof Date) || !Number.isFinite(date.getTime())) throw new Error(`${what}: date is not a valid Date`);
  if (date.getFullYear() < 1995 || date.getTime() >= now() + 366 * 86_400_000) throw new Error(`${what}: implausible date ${date.toISOString()}`);
}

// Shot-time fields: a wall clock (ms) with an offset only beside it, a GPS instant.
function checkTime(meta, what) {
  const ok = (v) => v === null || v === undefined || Number.isFinite(v);
  if (!ok(meta.wall) || !ok(meta.offset) || !ok(meta.gps)) throw new Error(`${what}: time fields ${meta.wall} ${meta.offset} ${meta.gps}`);
  if (meta.offset != null && (meta.wall == null || !Number.isInteger(meta.offset) || Math.abs(meta.offset) > 14 * 60)) {
    throw new Error(`${what}: offset ${meta.offset}`);
  }
  if (meta.wall != null && (new Date(meta.wall).getUTCFullYear() < 1995 || meta.wall >= now() + 366 * 86_400_000)) {
    throw new Error(`${what}: implausible wall ${meta.wall}`);
  }
}

// A position is none or two finite degrees on the globe, never 0,0.
function checkPos(pos, what) {
  if (pos === null) return;
  if (!Array.isArray(pos) || pos.length !== 2 || !pos.every(Number.isFinite) || Math.abs(pos[0]) > 90 || Math.abs(pos[1]) > 180 || (pos[0] === 0 && pos[1] === 0)) {
    throw new Error(`${what}: position ${JSON.stringify(pos)}`);
  }
}

function checkPhoto(meta) {
  const keys = Object.keys(meta).sort().join();
  if (keys !== 'bias,camera,date,gps,jpegs,offset,orientation,pos,wall') throw new Error(`photoMeta: fields ${keys}`);
  checkPos(meta.pos, 'photoMeta');
  if (meta.bias !== null && !(Number.isFinite(meta.bias) && Math.abs(meta.bias) <= 20)) throw new Error(`photoMeta: bias ${meta.bias}`);
  checkDate(meta.date, 'photoMeta');
  checkTime(meta, 'photoMeta');
  if (meta.camera !== null && (typeof meta.camera !== 'string' || !meta.camera || meta.camera !== meta.camera.trim())) {
    throw new Error(`photoMeta: camera ${JSON.stringify(meta.camera)}`);
  }
  if (!Number.isInteger(meta.orientation) || meta.orientation < 1) throw new Error(`photoMeta: orientation ${meta.orientation}`);
  if (!Array.isArray(meta.jpegs)) throw new Error('photoMeta: jpegs is not a list');
  meta.jpegs.forEach(([at, len], i) => {
    if (![at, len].every((n) => Number.isInteger(n) && n >= 0 && n <= 0xffffffff)) {
      throw new Error(`photoMeta: preview pair ${at}, ${len}`);
    }
    if (i && meta.jpegs[i - 1][1] < len) throw new Error('photoMeta: previews not longest first');
  });
}

function checkVideo(facts) {
  if (facts === null) return;
  const keys = Object.keys(facts).sort().join();
  if (keys !== 'camera,date,duration,header,offset,pos,wall') throw new Error(`mp4Meta: fields ${keys}`);
  checkPos(facts.pos, 'mp4Meta');
  checkDate(facts.date, 'mp4Meta');
  checkTime(facts, 'mp4Meta');
  if (facts.header !== (facts.date ? facts.date.getTime() : null)) throw new Error(`mp4Meta: header ${facts.header}`);
  if (facts.camera !== null && (typeof facts.camera !== 'string' || !facts.camera)) throw new Error(`mp4Meta: camera ${JSON.stringify(facts.camera)}`);
  if (!Number.isFinite(facts.duration) || facts.duration < 0) throw new Error(`mp4Meta: duration ${facts.duration}`);
}

const controlled = (err) => { if (!(err instanceof ShortRead)) throw err; };

async function runCase(bytes) {
  checkPhoto(await photoMeta(bytesSource(bytes, 'fuzz.jpg')));
  try { checkVideo(await mp4Meta(bytesSource(bytes, 'fuzz.mp4'))); } catch (err) { controlled(err); }
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.length);
  try { parseTiff(view, int(bytes.length + 1)); } catch (err) { controlled(err); }
  try { findMvhd(view, int(bytes.length + 1), int(bytes.length + 64)); } catch (err) { controlled(err); }
}

const templates = fixtures.map((p) => new Uint8Array(readFileSync(p)));
const started = performance.now();
let mutated = 0;
for (let i = 0; i < cases; i++) {
  Atomics.store(current, 0, i);
  const fromFixture = templates.length && rand() < 0.5;
  if (fromFixture) mutated++;
  const bytes = fromFixture ? mutate(pick(templates)) : randomCase();
  try {
    await runCase(bytes);
  } catch (err) {
    const file = path.join(tmpdir(), `readers-fuzz-case-${seed}-${i}.bin`);
    writeFileSync(file, bytes);
    parentPort.postMessage({ failure: { case: i, seed, file, error: String(err?.stack ?? err) } });
    process.exit(1);
  }
}
parentPort.postMessage({ done: true, stats: { cases, mutated, seconds: (performance.now() - started) / 1000 } });

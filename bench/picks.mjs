#!/usr/bin/env node
// How right "Suggest picks" is on real photos with known faults (test/support/burst-trip.mjs:
// bursts of one sharp frame and blurred, streaked, dark and black ones, a different scene a
// second after each burst, messaging-app copies, exposure brackets, single pictures).
// Prints, per setting: bursts whose sharp frame is the pick (starred), sharp frames rejected,
// faulty frames and copies rejected, false stacks (a stack holding frames of two scenes, worked
// out from the readings the page stored), and how far the readings differ between settings.
// Asserts nothing.
//
//   node bench/picks.mjs [dir]                        Chromium, the page alone (TIDEWICK_PAGE)
//   xvfb-run -a node bench/picks.mjs [dir] --app      also the desktop app (TIDEWICK_APP)
//   node bench/picks.mjs [dir] --reference            also readings made here from ImageMagick
//                                                     thumbnails (no page; tunes the rules);
//                                                     --only-reference for that alone
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { makeBurstTrip, isSharpRole, isFaultRole, CONVERT } from '../test/support/burst-trip.mjs';
import { FIXTURES } from '../test/e2e/helpers.js';
import { readQuality, cleanReading } from '../src/js/core/quality.js';
import { buildStacks } from '../src/js/core/stacks.js';
import { suggestPicks } from '../src/js/core/picks.js';

const args = process.argv.slice(2);
const dir = path.resolve(args.find((a) => !a.startsWith('--')) || path.join(os.tmpdir(), 'tidewick-picks', 'trip'));
const truthFile = `${dir}.truth.json`;
let truth;
if (fs.existsSync(truthFile) && fs.existsSync(dir)) truth = JSON.parse(fs.readFileSync(truthFile, 'utf8'));
else {
  console.log(`building the trip folder in ${dir} …`);
  truth = makeBurstTrip(dir, path.join(FIXTURES, 'photos'));
  fs.writeFileSync(truthFile, JSON.stringify(truth));
}
const byName = new Map(truth.map((e) => [path.basename(e.file), e]));

function biasOf(role) {
  const m = /^bracket([+-]?\d)ev$/.exec(role.replace('bracket-0ev', 'bracket0ev'));
  return m ? Number(m[1]) : null;
}

// Stacks and suggestions as the page works them out, from readings keyed by file name.
function decide(readings) {
  const items = truth.map((e, id) => ({
    id,
    kind: 'photo',
    name: path.basename(e.file),
    device: e.t === null ? 'Other' : 'Google Pixel 7',
    t: e.t ?? Date.UTC(2025, 5, 6),
    dated: e.t !== null,
    fileTime: e.t === null ? Date.UTC(2025, 5, 6) : e.t + 500,
    size: fs.statSync(path.join(dir, e.file)).size,
    bias: biasOf(e.role),
    q: readings.get(path.basename(e.file)) || null,
  }));
  const order = items.slice().sort((a, b) => a.t - b.t || a.id - b.id);
  const { stacks, byId } = buildStacks(order);
  const { changes } = suggestPicks(order.map((it) => ({ ...it, rating: 0 })), (id) => byId.get(id) ?? null);
  const ratings = new Map(changes.map((c) => [truth[c.id].file, c.rating]));
  return { stacks, ratings };
}

function falseStacks(stacks) {
  let bad = 0;
  for (const s of stacks) {
    const scenes = new Set(s.ids.map((id) => truth[id].scene));
    const groups = new Set(s.ids.map((id) => truth[id].group));
    if (scenes.size > 1 || groups.size > 1) bad++;
  }
  return bad;
}

function score(label, ratings, stacks) {
  const ratingOf = (e) => ratings.get(e.file) ?? 0;
  const bursts = truth.filter((e) => e.role === 'sharp');
  const brackets = truth.filter((e) => e.role === 'bracket-0ev');
  const picked = bursts.filter((e) => ratingOf(e) === 1).length;
  const bracketsPicked = brackets.filter((e) => ratingOf(e) === 1).length;
  const sharp = truth.filter((e) => isSharpRole(e.role));
  const sharpRejected = sharp.filter((e) => ratingOf(e) === -1);
  const faults = truth.filter((e) => isFaultRole(e.role));
  const faultsRejected = faults.filter((e) => ratingOf(e) === -1);
  const pct = (a, b) => `${((100 * a) / Math.max(1, b)).toFixed(1)} %`;
  console.log(`${label}:`);
  console.log(`  bursts whose sharp frame is the pick: ${picked} of ${bursts.length} (${pct(picked, bursts.length)}; goal >= 95 %)`);
  console.log(`  brackets whose 0 EV frame is the pick: ${bracketsPicked} of ${brackets.length}`);
  console.log(`  sharp frames rejected: ${sharpRejected.length} of ${sharp.length} (goal 0)${sharpRejected.length ? ': ' + sharpRejected.map((e) => `${path.basename(e.file)} (${e.role})`).join(', ') : ''}`);
  console.log(`  blurred, black and copies rejected: ${faultsRejected.length} of ${faults.length} (${pct(faultsRejected.length, faults.length)}; goal >= 95 %)`);
  const missed = faults.filter((e) => ratingOf(e) !== -1).map((e) => `${path.basename(e.file)} (${e.role})`);
  if (missed.length) console.log(`    not rejected: ${missed.join(', ')}`);
  if (stacks) console.log(`  false stacks: ${falseStacks(stacks)} of ${stacks.length} stacks (goal 0)`);
}

function reference() {
  const readings = new Map();
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'picks-ref-'));
  try {
    for (const e of truth) {
      const raw = path.join(work, 'thumb.rgba');
      // A 320-wide thumbnail at the page's JPEG quality, read back as pixels.
      const jpg = path.join(work, 'thumb.jpg');
      execFileSync(CONVERT, [path.join(dir, e.file), '-auto-orient', '-resize', '320x', '-quality', '75', jpg]);
      const [w, h] = execFileSync('identify', ['-format', '%w %h', jpg], { encoding: 'utf8' }).split(' ').map(Number);
      execFileSync(CONVERT, [jpg, '-depth', '8', `rgba:${raw}`]);
      readings.set(path.basename(e.file), readQuality(new Uint8Array(fs.readFileSync(raw)), w, h));
    }
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
  return readings;
}

// What a page stored: the readings in its thumbnail cache and the ratings in its saved plan.
const COLLECT = `
  const done = arguments[arguments.length - 1];
  const req = indexedDB.open('tidewick-thumbs');
  req.onsuccess = () => {
    const out = {};
    const tx = req.result.transaction('t', 'readonly');
    const cur = tx.objectStore('t').openCursor();
    cur.onsuccess = () => {
      const c = cur.result;
      if (!c) return done(JSON.stringify({ q: out, plan: localStorage.getItem('reelwright-v1') }));
      if (c.value && c.value.q) out[String(c.key)] = c.value.q;
      c.continue();
    };
  };
  req.onerror = () => done(null);`;
const READ_COUNT = `
  const done = arguments[arguments.length - 1];
  const req = indexedDB.open('tidewick-thumbs');
  req.onsuccess = () => {
    let n = 0;
    const tx = req.result.transaction('t', 'readonly');
    const cur = tx.objectStore('t').openCursor();
    cur.onsuccess = () => { const c = cur.result; if (!c) return done(n); if (c.value && c.value.q) n++; c.continue(); };
  };
  req.onerror = () => done(-1);`;

function fromPage(label, json) {
  const { q, plan } = JSON.parse(json);
  const readings = new Map();
  for (const [key, r] of Object.entries(q)) {
    const rel = key.split('|')[1];
    readings.set(path.basename(rel), cleanReading(r));
  }
  const ratings = new Map();
  const saved = JSON.parse(plan || '{}').ratings || {};
  for (const [key, r] of Object.entries(saved)) {
    const e = byName.get(path.basename(key.split('|')[0]));
    if (e) ratings.set(e.file, r);
  }
  const { stacks } = decide(readings);
  score(label, ratings, stacks);
  return readings;
}

function compare(a, b, la, lb) {
  let n = 0;
  let maxSharp = 0;
  let maxHash = 0;
  for (const [name, ra] of a) {
    const rb = b.get(name);
    if (!ra || !rb) continue;
    n++;
    maxSharp = Math.max(maxSharp, Math.abs((ra.sharp ?? 0) - (rb.sharp ?? 0)));
    let d = 0;
    for (let i = 0; i < 16; i++) d += [...(parseInt(ra.hash[i], 16) ^ parseInt(rb.hash[i], 16)).toString(2)].filter((x) => x === '1').length;
    maxHash = Math.max(maxHash, d);
  }
  console.log(`readings, ${la} against ${lb}: ${n} pictures; largest difference in sharpness ${maxSharp.toFixed(3)}, in fingerprint ${maxHash} bits`);
}

async function runPage(label, exec, execAsync, clickOpen) {
  await clickOpen();
  const deadline = Date.now() + 600_000;
  while (Date.now() < deadline) {
    const s = await exec('return document.getElementById("status").textContent');
    if (/^Loaded /.test(s)) break;
    await new Promise((r) => setTimeout(r, 250));
  }
  // Every picture read (into the thumbnail cache), then the stacks settle.
  while (Date.now() < deadline) {
    if ((await execAsync(READ_COUNT)) >= truth.length) break;
    await new Promise((r) => setTimeout(r, 500));
  }
  await new Promise((r) => setTimeout(r, 3000));
  await exec('document.getElementById("suggestBtn").click()');
  await new Promise((r) => setTimeout(r, 800));
  console.log(`${label}: ${await exec('return document.getElementById("status").textContent')}`);
  return fromPage(label, await execAsync(COLLECT));
}

const all = {};
if (args.includes('--reference') || args.includes('--only-reference')) {
  all.reference = reference();
  const { stacks, ratings } = decide(all.reference);
  score('reference (ImageMagick thumbnails, read here)', ratings, stacks);
}

if (!args.includes('--only-reference')) {
  const { openPage, putFolder, stubPicker } = await import('../test/e2e/helpers.js');
  const ctx = await openPage({});
  try {
    const { page } = ctx;
    await putFolder(ctx, dir, { name: 'trip' });
    await stubPicker(page, 'trip');
    const exec = (body) => page.evaluate(`(() => { ${body} })()`);
    const execAsync = (body) => page.evaluate(`new Promise((r) => (function () { ${body} }).call(null, r))`);
    all.chromium = await runPage('Chromium, the page alone', exec, execAsync, () => page.click('#openBtn'));
  } finally {
    await ctx.close?.();
    await ctx.browser?.close?.();
  }
}

if (args.includes('--app')) {
  const { startApp } = await import('../test/app/driver.js');
  const a = await startApp({ env: { TIDEWICK_TEST_PICK_FOLDER: dir } });
  try {
    const { driver } = a;
    await driver.manage().setTimeouts({ script: 600000 });
    const exec = (body) => driver.executeScript(body);
    const execAsync = (body) => driver.executeAsyncScript(body);
    all.app = await runPage('desktop app', exec, execAsync, () => exec('document.getElementById("openBtn").click()'));
  } finally {
    await a.quit();
  }
}

if (all.chromium && all.app) compare(all.chromium, all.app, 'Chromium', 'the app');
if (all.reference && all.chromium) compare(all.reference, all.chromium, 'reference', 'Chromium');
process.exit(0);

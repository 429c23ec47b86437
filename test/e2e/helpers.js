// Shared Playwright harness: Debian's chromium, headless, the built page served from a
// loopback HTTP origin (so the origin-private file system works), and a test-only
// showDirectoryPicker that hands the page a real directory handle in that file system.
import { after } from 'node:test';
import { chromium } from 'playwright-core';
import http from 'node:http';
import fs from 'node:fs';
import fsp from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const SHARED = process.env.TIDEWICK_SHARED || path.resolve(ROOT, '../shared');
export const FIXTURES = path.join(SHARED, 'fixtures/media');
export const PAGE = process.env.TIDEWICK_PAGE || path.join(ROOT, 'build/page/index.html');

const CHROME_ARGS = [
  '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

// Serves the page at /index.html and registered folders read-only at /files/<id>/<rel>.
export async function startServer(pageFile = PAGE) {
  const roots = new Map();
  const server = http.createServer(async (req, res) => {
    try {
      const url = new URL(req.url, 'http://x');
      if (url.pathname === '/' || url.pathname === '/index.html') {
        res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store' });
        res.end(await fsp.readFile(pageFile));
        return;
      }
      if (url.pathname === '/abs') {
        const file = path.resolve(url.searchParams.get('p') || '');
        if ([...roots.values()].some((r) => file.startsWith(r + path.sep))) {
          const st = await fsp.stat(file);
          res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': st.size, 'Access-Control-Allow-Origin': '*' });
          fs.createReadStream(file).pipe(res);
          return;
        }
      }
      const m = /^\/files\/(\d+)\/(.*)$/.exec(url.pathname);
      const root = m && roots.get(m[1]);
      if (root) {
        const file = path.resolve(root, decodeURIComponent(m[2]));
        if (file.startsWith(root + path.sep)) {
          const st = await fsp.stat(file);
          res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': st.size });
          fs.createReadStream(file).pipe(res);
          return;
        }
      }
      res.writeHead(404).end();
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const origin = `http://127.0.0.1:${server.address().port}`;
  let nextId = 1;
  return {
    origin,
    // Makes a folder fetchable by the page; gives the URL prefix.
    share(dir) {
      const id = String(nextId++);
      roots.set(id, path.resolve(dir));
      return `${origin}/files/${id}/`;
    },
    close: () => new Promise((r) => { server.closeAllConnections?.(); server.close(r); }),
  };
}

// Opens the page. Returns { browser, context, page, server, dialogs, errors, host, close }.
// With fakeHost, the page runs in native mode against a stand-in for the desktop host
// (see installFakeHost); ctx.host holds its call log and the picker's next answer.
// timezoneId: the computer's zone as the page sees it (default: the test's TZ).
export async function openPage({ width = 1440, height = 900, pageFile = PAGE, fakeHost = false, timezoneId } = {}) {
  const server = await startServer(pageFile);
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: CHROME_ARGS });
  const context = await browser.newContext({ viewport: { width, height }, ...(timezoneId ? { timezoneId } : {}) });
  const page = await context.newPage();
  const dialogs = [];
  const errors = [];
  page.on('dialog', (d) => { dialogs.push(d.message()); d.dismiss().catch(() => {}); });
  page.on('pageerror', (e) => errors.push(String(e)));
  const ctx = {
    browser, context, page, server, dialogs, errors, host: null,
    async close() {
      await browser.close();
      await server.close();
    },
  };
  if (fakeHost) await installFakeHost(ctx);
  await page.goto(`${server.origin}/index.html`);
  return ctx;
}

const MEDIA_EXT = /\.(mp4|mov|m4v|jpg|jpeg|png|heic|heif|arw|cr2|cr3|nef|dng|raf|orf|rw2)$/i;

// The folder scan as the desktop host answers it: depth first, hidden names skipped.
// An openPage for one test file: every page it opened is closed when the file's tests end.
export function pageOpener() {
  const open = [];
  after(async () => { for (const c of open) await c.close(); });
  return async (opts) => {
    const ctx = await openPage(opts);
    open.push(ctx);
    return ctx;
  };
}

export async function scanFolder(dir) {
  let st;
  try { st = await fsp.stat(dir); } catch { st = null; }
  if (!st || !st.isDirectory()) throw "That isn't a folder. Choose or drop a folder of footage.";
  const top = path.basename(path.resolve(dir)) || 'Footage';
  const out = [];
  async function visit(d, rel) {
    for (const e of await fsp.readdir(d, { withFileTypes: true })) {
      if (e.name.startsWith('.')) continue;
      const full = path.join(d, e.name);
      if (e.isDirectory()) await visit(full, `${rel}${e.name}/`);
      else if (e.isFile() && MEDIA_EXT.test(e.name)) {
        const s = await fsp.stat(full);
        out.push({ path: full, rel: `${top}/${rel}${e.name}`, name: e.name, size: s.size, mtime: Math.max(0, Math.trunc(s.mtimeMs)) });
      }
    }
  }
  await visit(dir.replace(/\/+$/, '') || '/', '');
  return out;
}

// A stand-in for the desktop host's bridge object, installed before the page's script runs.
// Commands are answered in Node from the real file system: scan_folder, read_range and
// path_exists. ctx.host.calls logs { command, args }; ctx.host.pick is what the folder
// picker answers next (a path or null); ctx.host.titles logs the picker's titles.
// ctx.host.drop(event) delivers a host drag event ({ type, paths }) to the page.
export async function installFakeHost(ctx) {
  const host = { calls: [], pick: null, titles: [] };
  ctx.host = host;
  await ctx.page.exposeBinding('__fakeHostCall', async (_src, command, args) => {
    host.calls.push({ command, args });
    try {
      if (command === '__pick') {
        host.titles.push(args.title);
        return { value: host.pick };
      }
      if (command === 'scan_folder') {
        const found = await scanFolder(args.path);
        ctx.server.share(args.path); // media URLs of these files may be fetched
        return { value: found };
      }
      if (command === 'path_exists') {
        try { return { value: (await fsp.stat(args.path)).isDirectory() }; } catch { return { value: false }; }
      }
      if (command === 'read_range') {
        const fh = await fsp.open(args.path, 'r').catch((e) => { throw `${e.message} (os error ${-e.errno})`; });
        try {
          const buf = Buffer.alloc(Math.min(args.len, 64 << 20));
          const { bytesRead } = await fh.read(buf, 0, buf.length, args.start);
          return { value: buf.subarray(0, bytesRead).toString('base64') };
        } finally {
          await fh.close();
        }
      }
      return { error: `Command ${command} not found` };
    } catch (e) {
      return { error: typeof e === 'string' ? e : String(e.message || e) };
    }
  });
  await ctx.page.addInitScript((origin) => {
    const call = async (command, args) => {
      const r = await window.__fakeHostCall(command, args);
      if ('error' in r) throw r.error;
      return r.value;
    };
    window.tidewickHost = {
      async invoke(command, args) {
        const v = await call(command, args);
        if (command !== 'read_range') return v;
        const bin = atob(v);
        const bytes = new Uint8Array(bin.length);
        for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
        return bytes.buffer;
      },
      mediaUrl: (p) => `${origin}/abs?p=${encodeURIComponent(p)}`,
      pickFolder: ({ title }) => call('__pick', { title }),
      message: async () => true,
      onDragDrop(handler) { window.__hostDragHandler = handler; },
    };
  }, ctx.server.origin);
  host.drop = (event) => ctx.page.evaluate((ev) => window.__hostDragHandler(ev), event);
}

async function listFiles(dir, base = '') {
  const out = [];
  for (const d of await fsp.readdir(dir, { withFileTypes: true })) {
    const rel = base ? `${base}/${d.name}` : d.name;
    if (d.isDirectory()) out.push(...await listFiles(path.join(dir, d.name), rel));
    else if (d.isFile()) out.push(rel);
  }
  return out;
}

// Copies srcDir (all files, sub-folders kept) into the page's origin-private file system as
// the folder `name`, replacing an earlier copy. `filter(rel)` may leave files out.
export async function putFolder(ctx, srcDir, { name = path.basename(srcDir), filter } = {}) {
  let files = await listFiles(srcDir);
  if (filter) files = files.filter(filter);
  const base = ctx.server.share(srcDir);
  await ctx.page.evaluate(async ({ base, files, name }) => {
    const root = await navigator.storage.getDirectory();
    await root.removeEntry(name, { recursive: true }).catch(() => {});
    const top = await root.getDirectoryHandle(name, { create: true });
    const dirs = new Map([['', top]]);
    async function dirOf(rel) {
      const parts = rel.split('/').slice(0, -1);
      let key = '';
      let d = top;
      for (const p of parts) {
        key = key ? `${key}/${p}` : p;
        if (!dirs.has(key)) dirs.set(key, await d.getDirectoryHandle(p, { create: true }));
        d = dirs.get(key);
      }
      return d;
    }
    // Make folders in list order first, so the listing order stays predictable.
    for (const rel of files) await dirOf(rel);
    let next = 0;
    async function worker() {
      while (next < files.length) {
        const rel = files[next++];
        const d = await dirOf(rel);
        const res = await fetch(base + rel.split('/').map(encodeURIComponent).join('/'));
        if (!res.ok) throw new Error(`fetch ${rel}: ${res.status}`);
        const fh = await d.getFileHandle(rel.split('/').pop(), { create: true });
        const w = await fh.createWritable();
        await res.body.pipeTo(w);
      }
    }
    await Promise.all(Array.from({ length: 8 }, worker));
  }, { base, files, name });
  return files;
}

// Writes small files given as { rel: text } into the origin-private file system as folder `name`.
export async function putFiles(page, name, files) {
  await page.evaluate(async ({ name, files }) => {
    const root = await navigator.storage.getDirectory();
    await root.removeEntry(name, { recursive: true }).catch(() => {});
    const top = await root.getDirectoryHandle(name, { create: true });
    for (const [rel, text] of Object.entries(files)) {
      let d = top;
      const parts = rel.split('/');
      for (const p of parts.slice(0, -1)) d = await d.getDirectoryHandle(p, { create: true });
      const w = await (await d.getFileHandle(parts.at(-1), { create: true })).createWritable();
      await w.write(text);
      await w.close();
    }
  }, { name, files });
}

// Replaces showDirectoryPicker: it answers with the folder `name` of the origin-private file
// system; with name null it acts like a cancelled picker. The options it was called with
// are kept in window.__pickerOptions.
export async function stubPicker(page, name) {
  await page.evaluate((name) => {
    window.showDirectoryPicker = async (options) => {
      window.__pickerOptions = options;
      if (name === null) throw new DOMException('The user aborted a request.', 'AbortError');
      const root = await navigator.storage.getDirectory();
      return root.getDirectoryHandle(name);
    };
  }, name);
}

export async function statusText(page) {
  return (await page.textContent('#status')) || '';
}

// Waits until the status line matches re; gives its text.
export async function waitForStatus(page, re, timeout = 60000) {
  await page.waitForFunction((src) => new RegExp(src).test(document.getElementById('status').textContent),
    re.source, { timeout, polling: 50 });
  return statusText(page);
}

// Copies srcDir into the page's private file system, answers the picker with it and presses
// "Choose folder". Gives the status text once the load has ended.
export async function loadFixtureFolder(ctx, srcDir, { name = path.basename(srcDir), filter } = {}) {
  await putFolder(ctx, srcDir, { name, filter });
  await stubPicker(ctx.page, name);
  await ctx.page.click('#openBtn');
  return waitForStatus(ctx.page, /^(Loaded |No videos|That folder|Restored your plan|Couldn't restore)/);
}

export async function tempDir(prefix = 'tidewick-') {
  return fsp.mkdtemp(path.join(os.tmpdir(), prefix));
}

// Shared Playwright harness: Debian's chromium, headless, the built page served from a
// loopback HTTP origin (so the origin-private file system works), and a test-only
// showDirectoryPicker that hands the page a real directory handle in that file system.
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

// Opens the page. Returns { browser, context, page, server, dialogs, errors, close }.
export async function openPage({ width = 1440, height = 900, pageFile = PAGE } = {}) {
  const server = await startServer(pageFile);
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: CHROME_ARGS });
  const context = await browser.newContext({ viewport: { width, height } });
  const page = await context.newPage();
  const dialogs = [];
  const errors = [];
  page.on('dialog', (d) => { dialogs.push(d.message()); d.dismiss().catch(() => {}); });
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(`${server.origin}/index.html`);
  return {
    browser, context, page, server, dialogs, errors,
    async close() {
      await browser.close();
      await server.close();
    },
  };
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
  return waitForStatus(ctx.page, /^(Loaded |No videos|That folder)/);
}

export async function tempDir(prefix = 'tidewick-') {
  return fsp.mkdtemp(path.join(os.tmpdir(), prefix));
}

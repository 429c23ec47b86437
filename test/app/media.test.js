// The loopback media origin: what <video> and fetch get from it, and what it refuses.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { freshHome, inPage, sharedDir, startApp } from './driver.js';
import { makeBigVideo } from './support/big-video.mjs';

const C0001 = path.join(sharedDir, 'fixtures/media/video/C0001.MP4');
const C0002 = path.join(sharedDir, 'fixtures/media/video/C0002.MP4');

// A raw request from outside the web view: [status, headers, body length].
function request(url, { method = 'GET', headers = {} } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request(url, { method, headers, agent: false }, (res) => {
      let length = 0;
      res.on('data', (chunk) => { length += chunk.length; });
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, rawHeaders: res.rawHeaders, length }));
    });
    req.on('error', reject);
    req.end();
  });
}

// Loads a video from mediaUrl in the page, seeks to 1 s, draws the frame and encodes it as JPEG.
const DRAW_VIDEO = `async (h, file) => {
  const v = document.createElement('video');
  v.crossOrigin = 'anonymous';
  v.muted = true;
  document.body.appendChild(v);
  const once = (name) => new Promise((resolve, reject) => {
    v.addEventListener(name, resolve, { once: true });
    v.addEventListener('error', () => reject('video error ' + (v.error && v.error.code)), { once: true });
  });
  v.src = h.mediaUrl(file);
  await once('loadedmetadata');
  const meta = { duration: v.duration, width: v.videoWidth, height: v.videoHeight };
  v.currentTime = 1;
  await once('seeked');
  const canvas = document.createElement('canvas');
  canvas.width = v.videoWidth;
  canvas.height = v.videoHeight;
  const g = canvas.getContext('2d');
  // The decoded frame reaches the element a moment after 'seeked'.
  let opaque = false;
  for (let i = 0; i < 50 && !opaque; i++) {
    g.drawImage(v, 0, 0);
    opaque = g.getImageData(canvas.width >> 1, canvas.height >> 1, 1, 1).data[3] === 255;
    if (!opaque) await new Promise((r) => setTimeout(r, 100));
  }
  const jpeg = canvas.toDataURL('image/jpeg', 0.8);
  v.remove();
  return { ...meta, currentTime: v.currentTime, opaque, jpeg: jpeg.slice(0, 23), jpegLength: jpeg.length };
}`;

describe('the media origin', () => {
  let app, home, base, bigVideo;

  before(async () => {
    home = freshHome();
    bigVideo = path.join(home.dir, 'big clip.mp4');
    makeBigVideo(C0002, bigVideo);
    app = await startApp({ home });
    base = await app.driver.executeScript('return window.tidewickHost.mediaUrl("")');
  });
  after(async () => {
    await app?.quit();
    await home?.remove();
  });

  it('encodes the whole path as one component under the per-run token', async () => {
    const url = await app.driver.executeScript(`return window.tidewickHost.mediaUrl("/Trips/a b/ø+%'(1).mp4")`);
    assert.match(url, /^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{48}\/media\//);
    assert.equal(url.slice(base.length), "%2FTrips%2Fa%20b%2F%C3%B8%2B%25'(1).mp4");
  });

  it('plays a fixture video: metadata, seek to 1 s, drawn to a canvas and encoded', async () => {
    const got = await inPage(app.driver, DRAW_VIDEO, C0001);
    assert.equal(got.error, undefined);
    assert.deepEqual([got.value.duration, got.value.width, got.value.height], [2, 160, 90]);
    assert.equal(got.value.currentTime, 1);
    assert.equal(got.value.opaque, true);
    assert.equal(got.value.jpeg, 'data:image/jpeg;base64,');
    assert.ok(got.value.jpegLength > 500);
  });

  it('plays a video larger than 64 MiB whose media lies past the first 64 MiB', async () => {
    const got = await inPage(app.driver, DRAW_VIDEO, bigVideo);
    assert.equal(got.error, undefined);
    assert.deepEqual([got.value.width, got.value.height, got.value.opaque], [160, 90, true]);
  });

  it('answers ranges with 206 and the right Content-Range, readable by the page', async () => {
    const got = await inPage(app.driver, `async (h, file) => {
      const r = await fetch(h.mediaUrl(file), { headers: { Range: 'bytes=100-199' } });
      const body = new Uint8Array(await r.arrayBuffer());
      return { status: r.status, range: r.headers.get('content-range'), type: r.headers.get('content-type'), body: Array.from(body) };
    }`, C0001);
    const bytes = readFileSync(C0001);
    assert.equal(got.value.status, 206);
    assert.equal(got.value.range, `bytes 100-199/${bytes.length}`);
    assert.equal(got.value.type, 'video/mp4');
    assert.deepEqual(got.value.body, Array.from(bytes.subarray(100, 200)));
  });

  it('sends the access headers first, in order', async () => {
    const res = await request(base + encodeURIComponent(C0001), { headers: { Range: 'bytes=0-9' } });
    assert.equal(res.status, 206);
    // The answer's own headers; the server's Connection (every connection closes after one
    // answer) stands before them, libsoup's Date after.
    const names = res.rawHeaders.filter((_, i) => i % 2 === 0).filter((n) => n !== 'Connection');
    assert.equal(res.headers.connection, 'close');
    assert.deepEqual(names.slice(0, 3),
      ['Access-Control-Allow-Origin', 'Access-Control-Allow-Headers', 'Access-Control-Expose-Headers']);
    assert.equal(res.headers['access-control-allow-origin'], '*');
    assert.equal(res.headers['content-range'], `bytes 0-9/${readFileSync(C0001).length}`);
    const options = await request(base + encodeURIComponent(C0001), { method: 'OPTIONS' });
    assert.equal(options.status, 204);
  });

  it('streams a large file whole when asked without a range', async () => {
    const size = readFileSync(bigVideo).length;
    assert.ok(size > 64 * 1024 * 1024);
    const res = await request(base + encodeURIComponent(bigVideo));
    assert.equal(res.status, 200);
    assert.equal(Number(res.headers['content-length']), size);
    assert.equal(res.length, size);
    const ranged = await request(base + encodeURIComponent(bigVideo), { headers: { Range: 'bytes=0-' } });
    assert.equal(ranged.status, 206);
    assert.equal(ranged.length, 4 * 1024 * 1024);
    assert.equal(ranged.headers['content-range'], `bytes 0-4194303/${size}`);
  });

  it('refuses requests without the token, with a foreign Host, or commands from another origin', async () => {
    const { origin, pathname } = new URL(base);
    const token = pathname.split('/')[1];
    const file = encodeURIComponent(C0001);
    const cases = [
      [`${origin}/media/${file}`, {}],
      [`${origin}/${'0'.repeat(token.length)}/media/${file}`, {}],
      [`${origin}/${token.slice(0, -1)}/media/${file}`, {}],
      [`${base}${file}`, { Host: 'localhost:' + new URL(base).port }],
      [`${base}${file}`, { Host: 'evil.example' }],
    ];
    for (const [url, headers] of cases) {
      const res = await request(url, { headers });
      assert.equal(res.status, 403, `${url} ${JSON.stringify(headers)}`);
      assert.equal(res.length, 0);
    }
    const call = (command, args, origin) => new Promise((resolve, reject) => {
      const req = http.request(`${new URL(base).origin}/${token}/cmd/${command}`,
        { method: 'POST', headers: origin ? { Origin: origin } : {}, agent: false }, (res) => { res.resume(); res.on('end', () => resolve(res.statusCode)); });
      req.on('error', reject);
      req.end(JSON.stringify(args));
    });
    const commands = [
      ['read_range', { path: C0001, start: 0, len: 4 }],
      ['make_thumbs', { images: [{ path: C0001, start: 0, len: 4, orient: 1 }], width: 64 }],
      ['make_thumbs', { images: [{ path: C0001, start: 0, len: 4, orient: 1, video: true }], width: 64 }],
    ];
    for (const [command, args] of commands) {
      assert.equal(await call(command, args, 'https://evil.example'), 403, command);
      assert.equal(await call(command, args, null), 403, command);
      assert.equal(await call(command, args, 'tidewick://localhost'), 200, command);
    }
  });
});

// File and folder names that look like markup, script, bidi controls, line breaks, very long
// runs or rare characters, through every view that shows them: they read literally, nothing in
// them runs, and the boxes that hold them keep their size.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs/promises';
import path from 'node:path';
import { pageOpener, waitForStatus, tempDir, FIXTURES } from './helpers.js';

const start = pageOpener();

const RLO = '\u202E';
const NAMES = [
  '<img src=x onerror="window.__pwned=1">.jpg',
  '"><svg onload=window.__pwned=2><script>window.__pwned=4<\\script>.jpg',
  "' onmouseover='window.__pwned=3' x='.jpg",
  '&lt;b&gt;not bold&amp;.jpg',
  `report${RLO}gpj.exe.jpg`,
  'line one\nline two\tcol.jpg',
  'W'.repeat(251) + '.jpg', // 255 bytes, nothing to break at
  '🌊🏄‍♀️ e\u0301te\u0301 ﷽.jpg',
  'שלום world.jpg',
];
const REAL = NAMES[0]; // a real photo under a hostile name, so one tile shows a thumbnail
const SUB = `${RLO}yad <i>two<i>`; // a folder: grouping labels show it

async function makeFolder() {
  const top = path.join(await tempDir('tw-hostile-'), '<b>trip<b>');
  await fs.mkdir(path.join(top, SUB), { recursive: true });
  const photo = await fs.readFile(path.join(FIXTURES, 'photos/noexif.jpg'));
  for (const [i, name] of NAMES.entries()) {
    const dir = i % 3 === 2 ? path.join(top, SUB) : top;
    await fs.writeFile(path.join(dir, name), name === REAL ? photo : `stand-in ${i}`);
  }
  return top;
}

// Watches the whole document from the start for scripts and event-handler attributes.
function watchInjection() {
  window.__injected = [];
  const watch = () => new MutationObserver((records) => {
    for (const r of records) {
      const els = r.type === 'attributes' ? [r.target] : [...r.addedNodes].filter((n) => n.nodeType === 1);
      for (const el of els) {
        for (const e of [el, ...el.querySelectorAll('*')]) {
          if (e.tagName === 'SCRIPT' || [...e.attributes].some((a) => /^on/i.test(a.name))) window.__injected.push(e.outerHTML.slice(0, 80));
        }
      }
    }
  }).observe(document, { subtree: true, childList: true, attributes: true });
  document.addEventListener('DOMContentLoaded', watch); // the page's own markup and script are known
}

// Elements that only a name could have put in: none may exist.
const strangers = (page) => page.evaluate(() => [...document.querySelectorAll(
  '#library b, #library i, #library svg, #library script, #library img[src="x"], #postsBody b:not(.pnum), #postsBody i, #postsBody img[src="x"], '
  + '#modal b, #modal i, #review .rvtop i, #status b, #status i, [onerror], [onmouseover]',
)].map((e) => e.outerHTML.slice(0, 60)));

// Boxes whose content runs out of them, sideways: [label, scrollWidth, clientWidth].
const overflowing = (page, selector) => page.evaluate((sel) => [...document.querySelectorAll(sel)]
  .filter((e) => e.offsetParent !== null && e.scrollWidth > e.clientWidth + 1)
  .map((e) => [e.className || e.id, e.scrollWidth, e.clientWidth]), selector);

// Where a piece of an element's text is drawn: the left and right edges of its boxes.
const boxOf = (page, selector, piece) => page.evaluate(([sel, piece]) => {
  const el = document.querySelector(sel);
  const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    const at = n.data.indexOf(piece);
    if (at < 0) continue;
    const r = document.createRange();
    r.setStart(n, at);
    r.setEnd(n, at + piece.length);
    const rects = [...r.getClientRects()].filter((b) => b.width > 0);
    return { left: Math.min(...rects.map((b) => b.left)), right: Math.max(...rects.map((b) => b.right)) };
  }
  return null;
}, [selector, piece]);

test('hostile names read literally, run nothing and keep every box in shape', async () => {
  const dir = await makeFolder();
  const ctx = await start({ fakeHost: true });
  const { page } = ctx;
  await page.addInitScript(watchInjection);
  await page.reload();
  ctx.host.pick = dir;
  await page.click('#openBtn');
  await waitForStatus(page, /^Loaded /);
  const rel = (name, i) => (i % 3 === 2 ? `<b>trip<b>/${SUB}/${name}` : `<b>trip<b>/${name}`);

  // Library: tile captions and tooltips, the real photo's thumbnail.
  await page.waitForFunction(() => document.querySelector('#library .tile .thumb img')?.naturalWidth > 0, null, { timeout: 30000 });
  const tiles = await page.evaluate(() => [...document.querySelectorAll('#library .tile')].map((t) => ({
    title: t.title, fname: t.querySelector('.fname')?.textContent ?? null,
  })));
  assert.deepEqual(tiles.map((t) => t.title).sort(), NAMES.map(rel).sort());
  for (const [i, name] of NAMES.entries()) {
    const t = tiles.find((x) => x.title === rel(name, i));
    assert.equal(t.fname, name === REAL ? null : name, JSON.stringify(name));
  }
  assert.deepEqual(await overflowing(page, '#library, #library .tile, #library .thumb, #library .meta'), []);

  // Grouped by folder: the folder's label, its bidi override kept inside it, the count after it.
  await page.selectOption('#groupBy', 'folder');
  const groups = await page.$$eval('#library .grp', (hs) => hs.map((h) => h.textContent));
  assert.deepEqual(groups.sort(), ['<b>trip<b> (6)', `<b>trip<b> / ${SUB} (3)`].sort());
  const head = await page.$$eval('#library .grp', (hs, sub) => {
    const h = hs.find((x) => x.textContent.includes(sub));
    const text = document.createRange();
    text.selectNodeContents(h.firstChild);
    const label = [...text.getClientRects()].filter((r) => r.width > 0);
    return { countLeft: h.querySelector('small').getBoundingClientRect().left, labelRight: Math.max(...label.map((r) => r.right)) };
  }, SUB);
  assert.ok(head.countLeft >= head.labelRight - 1, `the count stays after the label: ${JSON.stringify(head)}`);
  assert.deepEqual(await overflowing(page, '#library .grp'), []);

  // Review: the top bar names each item literally and keeps its count and close button in view.
  await page.click('#stepper .node[data-step="3"] .hit');
  await page.click('#reviewBtn');
  await page.waitForFunction(() => !document.getElementById('review').hidden);
  const seen = [];
  for (let i = 0; i < NAMES.length; i++) {
    const bar = await page.evaluate(() => {
      const top = document.querySelector('#review .rvtop').getBoundingClientRect();
      const inside = (id) => {
        const r = document.getElementById(id).getBoundingClientRect();
        return r.left >= top.left - 1 && r.right <= top.right + 1 && r.bottom <= top.bottom + 1;
      };
      return {
        name: document.getElementById('rvName').textContent,
        count: document.getElementById('rvCount').textContent,
        inside: ['rvName', 'rvCount', 'rvClose'].every(inside),
        height: top.height,
      };
    });
    seen.push(bar.name);
    assert.ok(bar.inside && bar.height < 80, `${JSON.stringify(bar.name)}: ${JSON.stringify(bar)}`);
    assert.match(bar.count, new RegExp(`^${i + 1} of ${NAMES.length}, `));
    if (bar.name.includes(RLO)) {
      const [count, shown] = [await boxOf(page, '#rvCount', `${i + 1} of`), await boxOf(page, '#rvName', bar.name)];
      assert.ok(count.left >= shown.right - 1, `count after the name: ${JSON.stringify([count, shown])}`);
    }
    await page.keyboard.press('ArrowRight');
  }
  assert.deepEqual(seen.sort(), [...NAMES].sort());
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => document.getElementById('review').hidden);

  // Preview: the caption shows the path literally, wraps inside the window, and its closing
  // words stay after the path whatever bidi controls the path holds.
  for (const [i, name] of NAMES.entries()) {
    await page.evaluate((title) => {
      const tile = [...document.querySelectorAll('#library .tile')].find((t) => t.title === title);
      tile.querySelector('.play').click();
    }, rel(name, i));
    await page.waitForFunction(() => !document.getElementById('modal').hidden);
    const cap = await page.$eval('#modal .cap', (c) => ({ text: c.textContent, w: c.scrollWidth, cw: c.clientWidth, right: c.getBoundingClientRect().right }));
    assert.ok(cap.text.startsWith(`${rel(name, i)} · `), JSON.stringify(cap.text));
    assert.ok(cap.w <= cap.cw + 1 && cap.right <= 1440, JSON.stringify(cap));
    if (name.includes(RLO)) {
      const close = await boxOf(page, '#modal .cap', 'click outside to close');
      const shown = await boxOf(page, '#modal .cap', rel(name, i));
      assert.ok(close.left >= shown.right - 1, `closing words after the path: ${JSON.stringify([close, shown])}`);
    }
    await page.mouse.click(5, 5);
    await page.waitForFunction(() => document.getElementById('modal').hidden);
  }

  // Plan: every item in posts; the list's pictures carry the names as tooltips.
  await page.click('#stepper .node[data-step="4"] .hit');
  await page.fill('#perPost', '3');
  await page.click('#autoBtn');
  await page.waitForFunction(() => document.querySelectorAll('#postsBody .pic').length > 0);
  const pics = await page.$$eval('#postsBody .pic', (ps) => ps.map((p) => p.title));
  assert.deepEqual(pics.sort(), [...NAMES].sort());
  assert.deepEqual(await overflowing(page, '#postsBody, #postsBody .post, #postsBody .items'), []);

  await page.click('.tabs button[data-view="calendar"]');
  const chips = await page.$$eval('#postsBody .chip', (cs) => cs.map((c) => c.title));
  assert.ok(chips.length > 0 && chips.every((t) => /^Post \d+$/.test(t)), chips.join());

  // Reuse: starred items not in a post are offered under their names.
  await page.click('.tabs button[data-view="list"]');
  await page.evaluate(() => { for (const b of document.querySelectorAll('#postsBody [data-act="del"]')) b.click(); });
  await page.click('#stepper .node[data-step="3"] .hit');
  await page.click('#reviewBtn');
  for (let i = 0; i < NAMES.length; i++) await page.keyboard.press('s');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.getElementById('review').hidden);
  await page.click('#stepper .node[data-step="4"] .hit');
  await page.click('.tabs button[data-view="reuse"]');
  const sugg = await page.$$eval('#postsBody .sg', (s) => s.map((b) => [b.title, b.getAttribute('aria-label'), b.querySelector('.fname')?.textContent ?? null]));
  assert.deepEqual(sugg.map((s) => s[0]).sort(), [...NAMES].sort());
  for (const [title, label, fname] of sugg) {
    assert.equal(label, title);
    if (fname !== null) assert.equal(fname, title);
  }
  assert.deepEqual(await overflowing(page, '#postsBody, #postsBody .sg'), []);

  assert.deepEqual(await strangers(page), []);
  assert.deepEqual(await page.evaluate(() => [window.__pwned, window.__injected]), [undefined, []]);
  assert.deepEqual(ctx.errors, []);
});

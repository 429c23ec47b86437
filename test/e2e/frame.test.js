// The frame in Chromium: panes, theme, stepper drawing and keys, layout widths.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageOpener, putFiles, stubPicker, waitForStatus } from './helpers.js';

const start = pageOpener();

// A small folder whose photos carry no metadata: dated by file time, all today.
async function loadSmall(ctx) {
  await putFiles(ctx.page, 'Trip', { 'a.jpg': 'not really a jpeg', 'b.jpg': 'x', 'c.png': 'y' });
  await stubPicker(ctx.page, 'Trip');
  await ctx.page.click('#openBtn');
  return waitForStatus(ctx.page, /^Loaded /);
}

const stepShown = (page) => page.evaluate(() => ({
  step: document.getElementById('work').dataset.step,
  panes: [...document.querySelectorAll('#rail .pane')].filter((p) => !p.hidden).map((p) => p.dataset.pane),
}));

const drawing = (page) => page.evaluate(() => {
  const svg = document.querySelector('#stepper svg');
  const attr = (sel, a) => svg.querySelector(sel)?.getAttribute(a) ?? null;
  return {
    size: [svg.getAttribute('width'), svg.getAttribute('height'), svg.getAttribute('viewBox')],
    horizon: ['x1', 'y1', 'x2', 'y2', 'stroke'].map((a) => attr('line', a)),
    path: svg.querySelector('polyline.path').getAttribute('points').split(' '),
    dash: attr('polyline.path', 'stroke-dasharray'),
    progress: svg.querySelector('polyline.progress')?.getAttribute('points').split(' ') ?? null,
    progressStroke: attr('polyline.progress', 'stroke'),
    sun: [attr('circle.sun', 'cx'), attr('circle.sun', 'cy'), attr('circle.sun', 'r'), attr('circle.sun', 'fill')],
    glow: [attr('circle.glow', 'r'), attr('circle.glow', 'opacity')],
    nodes: [...svg.querySelectorAll('.node')].map((n) => ({
      name: n.getAttribute('aria-label'),
      role: n.getAttribute('role'),
      tab: n.getAttribute('tabindex'),
      cursor: getComputedStyle(n).cursor,
      ring: n.querySelector('.ring') && [n.querySelector('.ring').getAttribute('fill'), n.querySelector('.ring').getAttribute('stroke')],
      label: n.querySelector('text').textContent,
      labelFill: n.querySelector('text').getAttribute('fill'),
    })),
    listRole: svg.querySelector('.node').parentElement.getAttribute('role'),
    navName: document.getElementById('stepper').getAttribute('aria-label'),
  };
});

test('start: step 1, locked steps, empty status, texts of the frame', async () => {
  const { page, errors } = await start();
  assert.equal(await page.title(), 'Tidewick');
  assert.deepEqual(await stepShown(page), { step: '1', panes: ['1'] });
  assert.equal(await page.textContent('#status'), '');
  assert.equal(await page.getAttribute('#status', 'role'), 'status');
  assert.equal(await page.textContent('.brand .name'), 'Tidewick');
  assert.equal(await page.textContent('.brand .ver'), '0.3.6');
  assert.equal(await page.textContent('.tagline'), 'From a pile of footage to a posting plan');
  assert.equal(await page.isVisible('#lastBtn'), false);
  // Browser mode: no link option, the drop zone recommends Chrome or Edge.
  assert.equal(await page.evaluate(() => document.documentElement.classList.contains('native')), false);
  assert.equal(await page.isVisible('#linkFiles'), false);
  assert.equal(await page.isVisible('#drop .browser-only'), true);
  assert.equal(await page.innerText('#drop .small'), 'Works with MP4 and MOV videos and JPG, PNG, HEIC and raw photos. Best in Chrome or Edge.');
  // Controls' defaults.
  const values = await page.evaluate(() => Object.fromEntries(
    ['groupBy', 'show', 'rateFilter', 'perPost', 'perWeek', 'startDate', 'planFrom'].map((id) => [id, document.getElementById(id).value])
      .concat([['hideUsed', document.getElementById('hideUsed').checked], ['linkFiles', document.getElementById('linkFiles').checked]])));
  assert.deepEqual(values, { groupBy: 'session', show: 'all', rateFilter: 'all', perPost: '3', perWeek: '3', startDate: '', planFrom: 'notrejected', hideUsed: false, linkFiles: true });
  const options = await page.evaluate(() => Object.fromEntries(['groupBy', 'show', 'rateFilter', 'planFrom'].map((id) =>
    [id, [...document.getElementById(id).options].map((o) => `${o.value}=${o.textContent}`)])));
  assert.deepEqual(options, {
    groupBy: ['session=Shoot (filmed close together)', 'tod=Time of day', 'camera=Camera', 'folder=Folder', 'place=Place', "none=Don't group"],
    show: ['all=Videos and photos', 'video=Videos only', 'photo=Photos only'],
    rateFilter: ['all=Everything', 'unrated=Not reviewed yet', 'starred=Starred', 'notrejected=Everything except rejects', 'rejected=Rejected'],
    planFrom: ['notrejected=Everything except rejects', 'starred=Starred only'],
  });
  assert.deepEqual(errors, []);
});

test('stepper drawing at step 1 and locked nodes', async () => {
  const { page } = await start();
  const d = await drawing(page);
  assert.deepEqual(d.size, ['560', '66', '0 0 560 66']);
  assert.deepEqual(d.horizon, ['10', '50', '550', '50', '#3A3A3E']);
  assert.equal(d.path.length, 41);
  assert.deepEqual([d.path[0], d.path[10], d.path[20], d.path[30], d.path[40]],
    ['40.0,44.0', '160.0,25.6', '280.0,18.0', '400.0,25.6', '520.0,44.0']);
  assert.equal(d.dash, '2 5');
  assert.equal(d.progress, null, 'no progress arc at step 1');
  assert.deepEqual(d.sun, ['40.0', '44.0', '10', '#6F7385']);
  assert.deepEqual(d.glow, ['17', '0.16']);
  assert.equal(d.navName, 'Steps');
  assert.equal(d.listRole, 'list');
  assert.deepEqual(d.nodes.map((n) => n.name), ['Step 1: Bring in (current)', 'Step 2: Sort', 'Step 3: Pick', 'Step 4: Plan', 'Step 5: Export']);
  assert.deepEqual(d.nodes.map((n) => n.label), ['1. Bring in', '2. Sort', '3. Pick', '4. Plan', '5. Export']);
  assert.deepEqual(d.nodes.map((n) => n.tab), ['0', null, null, null, null]);
  assert.deepEqual(d.nodes.map((n) => n.cursor), ['pointer', 'default', 'default', 'default', 'default']);
  assert.deepEqual(d.nodes.map((n) => n.ring), [null, ...Array(4).fill(['#2E2E31', '#55555A'])]);
  assert.deepEqual(d.nodes.map((n) => n.labelFill), ['#EDEDED', '#8F8F94', '#8F8F94', '#8F8F94', '#8F8F94']);

  // Locked nodes ignore clicks and keys; Tab skips them.
  for (const n of [2, 3, 4, 5]) {
    await page.click(`#stepper .node[data-step="${n}"] .hit`, { force: true });
    await page.dispatchEvent(`#stepper .node[data-step="${n}"]`, 'keydown', { key: 'Enter' });
  }
  assert.deepEqual(await stepShown(page), { step: '1', panes: ['1'] });
  await page.focus('#stepper .node[data-step="1"]');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'openBtn');
  // The rail's "Next" buttons cannot get past step 1 either.
  await page.evaluate(() => document.querySelector('[data-go="3"]').click());
  assert.deepEqual(await stepShown(page), { step: '1', panes: ['1'] });
});

test('after a load: steps unlock, keys move between them without scrolling, sun positions', async () => {
  const ctx = await start();
  const { page } = ctx;
  await loadSmall(ctx);
  assert.deepEqual(await stepShown(page), { step: '2', panes: ['2'] });
  let d = await drawing(page);
  assert.deepEqual(d.nodes.map((n) => n.tab), ['0', '0', '0', '0', '0']);
  assert.deepEqual(d.sun.slice(0, 2), ['160.0', '25.6']);
  assert.equal(d.nodes[1].name, 'Step 2: Sort (current)');
  assert.equal(d.nodes[0].name, 'Step 1: Bring in');

  // Tab from node 1 now reaches node 2; Enter and Space switch without scrolling.
  await page.evaluate(() => {
    window.__keys = [];
    window.addEventListener('keydown', (e) => window.__keys.push(e.defaultPrevented));
  });
  await page.focus('#stepper .node[data-step="1"]');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('data-step')), '2');
  await page.focus('#stepper .node[data-step="3"]');
  await page.keyboard.press('Enter');
  assert.deepEqual(await stepShown(page), { step: '3', panes: ['3'] });
  d = await drawing(page);
  assert.deepEqual(d.sun.slice(0, 2), ['280.0', '18.0']);
  assert.equal(d.progress.length, 41);
  assert.equal(d.progress.at(-1), '280.0,18.0');
  assert.equal(d.progressStroke, '#8088C0');
  assert.deepEqual(d.nodes.map((n) => n.ring && n.ring[0]), ['#8088C0', '#8088C0', null, '#2E2E31', '#2E2E31']);
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('data-step')), '3', 'focus stays on the node');
  await page.focus('#stepper .node[data-step="5"]');
  await page.keyboard.press(' ');
  assert.deepEqual(await stepShown(page), { step: '5', panes: ['5'] });
  assert.deepEqual(await page.evaluate(() => window.__keys), [false, true, true], 'Tab is left alone; Enter and Space are taken');
  d = await drawing(page);
  assert.deepEqual(d.sun, ['520.0', '44.0', '10', '#8E97FF']);
  assert.deepEqual(d.nodes.map((n) => n.ring && n.ring.join()), [...Array(4).fill('#8E97FF,#8E97FF'), null]);
  assert.deepEqual(d.nodes.map((n) => n.labelFill), ['#8F8F94', '#8F8F94', '#8F8F94', '#8F8F94', '#EDEDED']);

  assert.equal(await page.isVisible('#linkFiles'), false, 'no link option outside native mode');
  assert.doesNotMatch(await page.innerText('.pane[data-pane="5"]'), /Linked files/);
  // Summaries: pick over the clips in range, export with no posts.
  assert.equal(await page.innerText('#exportSummary'), 'Nothing yet\nPlan some posts first.');
  await page.click('[data-go="4"]:visible');
  assert.deepEqual(await stepShown(page), { step: '4', panes: ['4'] });
  await page.click('#stepper .node[data-step="3"] .hit');
  assert.equal(await page.innerText('#pickSummary'), '0 starred\n0 rejected, 3 not reviewed yet');
  // The counts follow the Sort step's kind filter.
  await page.click('#stepper .node[data-step="2"] .hit');
  await page.selectOption('#show', 'video');
  assert.equal(await page.textContent('#status'), '0 items in range, 0 not in a post yet');
  await page.selectOption('#show', 'photo');
  assert.equal(await page.textContent('#status'), '3 items in range, 3 not in a post yet');
  await page.selectOption('#show', 'video');
  await page.click('#stepper .node[data-step="3"] .hit');
  assert.equal(await page.innerText('#pickSummary'), '0 starred\n0 rejected, 0 not reviewed yet');
});

test('theme, type and focus outline', async () => {
  const ctx = await start();
  const requests = [];
  ctx.page.on('request', (r) => requests.push(r.url()));
  await ctx.page.reload();
  const { page } = ctx;
  const look = await page.evaluate(async () => {
    await document.fonts.ready;
    const cs = (sel) => getComputedStyle(document.querySelector(sel));
    const btn = document.getElementById('openBtn');
    return {
      bg: cs('body').backgroundColor,
      text: cs('body').color,
      font: cs('body').fontFamily,
      size: cs('body').fontSize,
      lineHeight: cs('body').lineHeight,
      scheme: cs('html').colorScheme,
      rail: [cs('#rail').backgroundColor, cs('#rail').borderRightColor, cs('#rail').overflowY],
      primary: [getComputedStyle(btn).backgroundColor, getComputedStyle(btn).color, getComputedStyle(btn).fontWeight, getComputedStyle(btn).borderRadius],
      quiet: [cs('#reopenBtn').backgroundColor, cs('#reopenBtn').color, cs('#reopenBtn').borderTopColor],
      status: [cs('#status').fontSize, cs('#status').color, cs('#status').textAlign, cs('#status').maxWidth],
      select: [cs('#groupBy').appearance, cs('#groupBy').backgroundImage.includes('8F8F94'), cs('#groupBy').borderRadius, cs('#groupBy').backgroundColor],
      brand: [cs('.brand .name').fontSize, cs('.brand .name').fontWeight, cs('.tagline').fontSize, cs('.tagline').color],
      drop: [cs('#drop').borderTopStyle, cs('#drop').borderTopWidth, cs('#drop').borderTopColor, cs('#drop').maxWidth],
      faces: [400, 500, 600, 700].map((w) => document.fonts.check(`${w} 14px "Schibsted Grotesk"`)),
    };
  });
  assert.equal(look.bg, 'rgb(27, 27, 28)');
  assert.equal(look.text, 'rgb(237, 237, 237)');
  assert.match(look.font, /^"Schibsted Grotesk"/);
  assert.equal(look.size, '14px');
  assert.equal(look.lineHeight, '20.3px');
  assert.equal(look.scheme, 'dark');
  assert.deepEqual(look.rail, ['rgb(35, 35, 37)', 'rgb(58, 58, 62)', 'auto']);
  assert.deepEqual(look.primary, ['rgb(142, 151, 255)', 'rgb(18, 20, 46)', '600', '6px']);
  assert.deepEqual(look.quiet, ['rgba(0, 0, 0, 0)', 'rgb(143, 143, 148)', 'rgba(0, 0, 0, 0)']);
  assert.deepEqual(look.status, ['12px', 'rgb(143, 143, 148)', 'right', '300px']);
  assert.deepEqual(look.select, ['none', true, '6px', 'rgb(46, 46, 49)']);
  assert.deepEqual(look.brand, ['17px', '700', '12px', 'rgb(143, 143, 148)']);
  assert.deepEqual(look.drop, ['dashed', '2px', 'rgb(58, 58, 62)', '560px']);
  assert.deepEqual(look.faces, [true, true, true, true]);
  // Everything is inside the page: no request but the page itself.
  assert.deepEqual(requests.filter((u) => !u.endsWith('/index.html') && !/^(blob|data):/.test(u)), []);

  await page.focus('#stepper .node[data-step="1"]');
  await page.keyboard.press('Tab');
  const outline = await page.evaluate(() => {
    const s = getComputedStyle(document.activeElement);
    return [document.activeElement.id, s.outlineStyle, s.outlineWidth, s.outlineColor, s.outlineOffset];
  });
  assert.deepEqual(outline, ['openBtn', 'solid', '2px', 'rgb(142, 151, 255)', '2px']);
});

for (const [width, header, rail, posts] of [[1440, 300, 300, 380], [1100, 200, 260, 330]]) {
  test(`layout at ${width} px: header columns, rail, posts column only in steps 4 and 5`, async () => {
    const ctx = await start({ width, height: 900 });
    const { page } = ctx;
    const box = (sel) => page.evaluate((s) => {
      const el = document.querySelector(s);
      const r = el.getBoundingClientRect();
      return getComputedStyle(el).display === 'none' ? null : Math.round(r.width);
    }, sel);
    const cols = await page.evaluate(() => getComputedStyle(document.querySelector('header.top')).gridTemplateColumns.split(' ').map(parseFloat));
    assert.equal(cols[0], header);
    assert.equal(cols[2], header);
    assert.equal(cols[0] + cols[1] + cols[2], width);
    assert.equal(await box('#rail'), 300);
    assert.equal(await box('#postsCol'), null);
    assert.ok((await box('#status')) <= header);
    await loadSmall(ctx);
    for (const step of [2, 3]) {
      await page.click(`#stepper .node[data-step="${step}"] .hit`);
      assert.equal(await box('#postsCol'), null, `step ${step}`);
      assert.equal(await box('#rail'), 300);
      assert.equal(await box('#library'), width - 300);
    }
    for (const step of [4, 5]) {
      await page.click(`#stepper .node[data-step="${step}"] .hit`);
      assert.equal(await box('#postsCol'), posts, `step ${step}`);
      assert.equal(await box('#rail'), width > 1100 ? 300 : rail);
      assert.equal(await box('#library'), width - (width > 1100 ? 300 : rail) - posts);
    }
    // Long status texts wrap inside the right column.
    const status = await page.evaluate(() => {
      const r = document.getElementById('status').getBoundingClientRect();
      return { right: Math.round(r.right), width: Math.round(r.width) };
    });
    assert.ok(status.width <= header && status.right <= width, JSON.stringify(status));
  });
}

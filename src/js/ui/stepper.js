// The sun-path step indicator in the header's centre.
import { state } from './state.js';
import { $ } from './dom.js';

export const STEPS = ['Bring in', 'Sort', 'Pick', 'Plan', 'Export'];
export const SUN = ['#6F7385', '#78809F', '#8088C0', '#8790E0', '#8E97FF'];

const W = 560;
const H = 66;
const X0 = 40;
const X1 = W - 40;
const BASE = 44;
const RISE = 26;
const LAST = STEPS.length - 1;

export function sunPoint(t) {
  return [X0 + (X1 - X0) * t, BASE - Math.sin(Math.PI * t) * RISE];
}

// 41 points from t = a to t = b, each coordinate with one decimal.
export function arcPoints(a, b) {
  const pts = [];
  for (let i = 0; i <= 40; i++) {
    const [x, y] = sunPoint(a + (b - a) * i / 40);
    pts.push(`${x.toFixed(1)},${y.toFixed(1)}`);
  }
  return pts.join(' ');
}

const f1 = (v) => v.toFixed(1);

// The whole drawing for one step (1..5); without footage nodes 2..5 are locked.
export function stepperSvg(step, loaded) {
  const cur = step - 1;
  const sun = SUN[cur];
  const [sx, sy] = sunPoint(cur / LAST);
  let s = `<svg xmlns="http://www.w3.org/2000/svg" width="${W}" height="${H}" viewBox="0 0 ${W} ${H}">`;
  s += `<line x1="10" y1="${BASE + 6}" x2="${W - 10}" y2="${BASE + 6}" stroke="#3A3A3E" stroke-width="1"/>`;
  s += `<polyline class="path" points="${arcPoints(0, 1)}" fill="none" stroke="#3A3A3E" stroke-width="2" stroke-dasharray="2 5" stroke-linecap="round"/>`;
  if (cur > 0) {
    s += `<polyline class="progress" points="${arcPoints(0, cur / LAST)}" fill="none" stroke="${sun}" stroke-width="2" stroke-linecap="round"/>`;
  }
  s += `<circle class="glow" cx="${f1(sx)}" cy="${f1(sy)}" r="17" fill="${sun}" opacity="0.16"/>`;
  s += `<circle class="sun" cx="${f1(sx)}" cy="${f1(sy)}" r="10" fill="${sun}"/>`;
  s += '<g role="list">';
  for (let i = 0; i <= LAST; i++) {
    const [x, y] = sunPoint(i / LAST);
    const n = i + 1;
    const locked = !loaded && i > 0;
    const isCur = i === cur;
    const name = `Step ${n}: ${STEPS[i]}${isCur ? ' (current)' : ''}`;
    const cls = `node${isCur ? ' cur' : ''}${locked ? ' locked' : ''}`;
    s += `<g class="${cls}" role="listitem" data-step="${n}" aria-label="${name}"${locked ? ' aria-disabled="true"' : ' tabindex="0"'}>`;
    if (!isCur) {
      const fill = i < cur ? sun : '#2E2E31';
      const stroke = i < cur ? sun : '#55555A';
      s += `<circle class="ring" cx="${f1(x)}" cy="${f1(y)}" r="5" fill="${fill}" stroke="${stroke}" stroke-width="1.5"/>`;
    }
    s += `<circle class="hit" cx="${f1(x)}" cy="${f1(y)}" r="16" fill="transparent"/>`;
    s += `<text x="${f1(x)}" y="${H - 2}" text-anchor="middle" font-size="12" font-weight="${isCur ? 600 : 500}" fill="${isCur ? '#EDEDED' : '#8F8F94'}">${n}. ${STEPS[i]}</text>`;
    s += '</g>';
  }
  s += '</g></svg>';
  return s;
}

export function renderStepper() {
  const el = $('stepper');
  const focused = el.contains(document.activeElement) ? document.activeElement.getAttribute('data-step') : null;
  el.innerHTML = stepperSvg(state.step, state.clips.length > 0);
  // Keep keyboard focus on the same node across the redraw.
  if (focused) {
    const again = el.querySelector(`.node[data-step="${focused}"]:not(.locked)`);
    if (again) again.focus({ preventScroll: true });
  }
}

// Clicks and keys reach the nodes through the container, so redraws need no rebinding.
export function bindStepper(go) {
  const el = $('stepper');
  const pick = (target) => {
    const node = target.closest && target.closest('.node');
    if (!node || node.classList.contains('locked')) return null;
    return Number(node.getAttribute('data-step'));
  };
  el.addEventListener('click', (e) => {
    const n = pick(e.target);
    if (n) go(n);
  });
  el.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter' && e.key !== ' ' && e.key !== 'Spacebar') return;
    const n = pick(e.target);
    if (!n) return;
    e.preventDefault(); // Space would scroll the page
    go(n);
  });
}

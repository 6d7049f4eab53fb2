// The console's browser client: draws the program's window stack (property sheet, dialogs,
// message boxes) from the snapshots the program streams, and sends the user's input back.
// Plain JavaScript, no build step. The program owns all state; this file only draws it.
'use strict';

const K = { LABEL: 1, EDIT: 2, BUTTON: 3, CHECK: 4, RADIO: 5, GROUP: 6, LISTBOX: 7, COMBO: 8, LISTVIEW: 9, TEXT: 10,
            CHART: 11, MEDIA: 12 };
const F = { PASSWORD: 0x1, MULTILINE: 0x2, READONLY: 0x4, SORT: 0x8, MULTISEL: 0x10, VIRTUAL: 0x20, DEFAULT: 0x40,
            NUMBER: 0x400, RIGHT: 0x800, FILL: 0x1000 };
const KEY = { ENTER: 4, DELETE: 5, INSERT: 6 };
const ID = { OK: 1, CANCEL: 2, APPLY: 0x3021, HELP: 0x3022 };
const ROW_H = 22;

const desk = document.getElementById('desk');
const wins = new Map();   // serial -> {data, el, ctls: [{el, input, ...}]}
let stack = [];
let seenWindows = false;

// ---- talking to the program ---------------------------------------------------------------

// Input goes out in order; input the program did not take is said in the page, never dropped
// without a word.
let postChain = Promise.resolve();
function post(fields) {
  const body = new URLSearchParams();
  for (const [k, v] of Object.entries(fields)) body.set(k, String(v));
  postChain = postChain.then(() => fetch('/api/event', {
    method: 'POST', credentials: 'same-origin', body,
    headers: { 'X-Velm-Request': '1' },
  }).then(async (res) => {
    if (res.ok) return;
    const why = (await res.text().catch(() => '')).trim();
    postFailed(why || `${res.status} ${res.statusText}`);
  }, () => postFailed('the connection to the console was lost')));
  return postChain;
}

function postFailed(why) {
  const box = document.getElementById('failed');
  const close = el('button', 'close', { type: 'button', 'aria-label': 'Dismiss' });
  close.textContent = '\u2715';
  close.addEventListener('click', () => { box.hidden = true; });
  const text = el('span');
  text.textContent = `The console did not take your last input: ${why.replace(/\.$/, '')}. Please enter it again.`;
  box.replaceChildren(text, close);
  box.hidden = false;
}

// Pending text edits are sent before anything else the user does.
const pendingText = new Map();
function flushText() {
  for (const [key, fn] of pendingText) { pendingText.delete(key); fn(); }
}
function send(fields) { flushText(); return post(fields); }

// ---- captions with accelerators -------------------------------------------------------------

function plainCaption(text) { return (text || '').replace(/&(.)/g, '$1'); }
function accelOf(text) {
  const m = /&([^&])/.exec(text || '');
  return m ? m[1].toLowerCase() : '';
}
function setCaption(el, text) {
  el.textContent = '';
  const m = /&([^&])/.exec(text || '');
  if (!m) { el.textContent = (text || '').replace(/&&/g, '&'); return; }
  el.append(text.slice(0, m.index).replace(/&&/g, '&'));
  const u = document.createElement('u');
  u.textContent = m[1];
  el.append(u, text.slice(m.index + 2).replace(/&&/g, '&'));
}

// ---- building windows ----------------------------------------------------------------------

function ctlDomId(w, i) { return `c-${w}-${i}`; }

function el(tag, cls, attrs) {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (attrs) for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, v);
  return e;
}

function widthStyle(e, w, pad) {
  if (w > 0) e.style.width = `calc(${w}ch + ${pad || 0}px)`;
}

function buildControls(win, body) {
  const d = win.data;
  win.ctls = d.ctls.map(() => null);
  let container = body;
  let groupLeft = 0;
  d.layout.forEach((row) => {
    const first = d.ctls[row[0]];
    if (row.length === 1 && first && first.k === K.GROUP) {
      const fs = el('fieldset', 'group');
      const lg = el('legend');
      setCaption(lg, first.t);
      fs.append(lg);
      body.append(fs);
      win.ctls[row[0]] = { el: fs, legend: lg, c: first, idx: row[0] };
      container = fs;
      groupLeft = first.h;
      return;
    }
    const r = el('div', 'row');
    const second = row.length > 1 ? d.ctls[row[1]] : null;
    if (first && first.k === K.LABEL && !first.w && second && [K.EDIT, K.COMBO, K.RADIO].includes(second.k)) {
      r.classList.add('field-row');
    }
    row.forEach((idx, pos) => {
      const c = d.ctls[idx];
      const next = row[pos + 1] !== undefined ? d.ctls[row[pos + 1]] : null;
      const ctl = buildControl(win, c, idx, next ? row[pos + 1] : -1);
      win.ctls[idx] = ctl;
      r.append(ctl.el);
    });
    container.append(r);
    if (container !== body && --groupLeft <= 0) container = body;
  });
  requestAnimationFrame(() => alignFieldLabels(body));
}

// Captions in front of fields line up in a column, as on a desktop form: within the body and
// within each group box every leading caption takes the width of the widest one.
function alignFieldLabels(body) {
  for (const box of [body, ...body.querySelectorAll('fieldset.group')]) {
    const labels = [...box.children].filter((r) => r.classList.contains('field-row')).map((r) => r.firstElementChild);
    if (labels.length < 2) continue;
    const widest = Math.max(...labels.map((l) => l.getBoundingClientRect().width));
    if (widest > 0) for (const l of labels) l.style.minWidth = `${Math.ceil(widest)}px`;
  }
}

function buildControl(win, c, idx, nextIdx) {
  const w = win.data.id;
  const id = ctlDomId(w, idx);
  const ctl = { c, idx, lastTs: -1, lastRs: -1, lastSs: 0 };
  switch (c.k) {
    case K.LABEL: {
      const lab = el('label', 'lbl');
      const next = nextIdx >= 0 ? win.data.ctls[nextIdx] : null;
      if (next && [K.EDIT, K.COMBO, K.LISTBOX, K.LISTVIEW].includes(next.k)) lab.htmlFor = ctlDomId(w, nextIdx);
      widthStyle(lab, c.w);
      ctl.el = lab;
      ctl.labelFor = next ? nextIdx : -1;
      break;
    }
    case K.TEXT: {
      ctl.el = el('div', 'textblock', { id });
      widthStyle(ctl.el, c.w);
      break;
    }
    case K.EDIT: {
      let input;
      if (c.f & F.MULTILINE) {
        input = el('textarea', 'edit multi', { id, rows: String(c.h || 4), spellcheck: 'false' });
      } else {
        input = el('input', 'edit', { id, type: (c.f & F.PASSWORD) ? 'password' : 'text', spellcheck: 'false',
                                      autocomplete: (c.f & F.PASSWORD) ? 'new-password' : 'off' });
        if (c.f & F.NUMBER) input.setAttribute('inputmode', 'numeric');
      }
      if (c.lim) input.maxLength = c.lim;
      widthStyle(input, c.w, 12);
      const key = `${w}:${c.id}`;
      input.addEventListener('input', () => {
        if (c.f & F.NUMBER) {
          const digits = input.value.replace(/[^0-9]/g, '');
          if (digits !== input.value) input.value = digits;
        }
        pendingText.set(key, () => post({ w, c: c.id, t: 'change', text: input.value }));
        clearTimeout(ctl.timer);
        ctl.timer = setTimeout(() => { const fn = pendingText.get(key); if (fn) { pendingText.delete(key); fn(); } }, 200);
      });
      input.addEventListener('blur', flushText);
      ctl.el = input;
      ctl.input = input;
      break;
    }
    case K.BUTTON: {
      const b = el('button', 'btn', { id, type: 'button' });
      setCaption(b, c.t);
      if (c.f & F.DEFAULT) b.classList.add('default');
      const a = accelOf(c.t);
      if (a) b.setAttribute('aria-keyshortcuts', `Alt+${a.toUpperCase()}`);
      widthStyle(b, c.w, 16);
      b.addEventListener('click', () => send({ w, c: c.id, t: 'click' }));
      ctl.el = b;
      ctl.input = b;
      break;
    }
    case K.CHECK:
    case K.RADIO: {
      const lab = el('label', 'chk');
      const input = el('input', '', { id, type: c.k === K.CHECK ? 'checkbox' : 'radio' });
      if (c.k === K.RADIO) input.name = `g-${w}-${groupOf(win.data, idx)}`;
      const span = el('span');
      setCaption(span, c.t);
      lab.append(input, span);
      input.addEventListener('click', (ev) => {
        // The program decides; its snapshot sets the box.
        ev.preventDefault();
        send({ w, c: c.id, t: 'click' });
      });
      ctl.el = lab;
      ctl.input = input;
      ctl.caption = span;
      break;
    }
    case K.COMBO: {
      const s = el('select', 'combo', { id });
      widthStyle(s, c.w, 28);
      s.addEventListener('change', () => send({ w, c: c.id, t: 'select', i: s.selectedIndex }));
      ctl.el = s;
      ctl.input = s;
      break;
    }
    case K.LISTBOX:
    case K.LISTVIEW:
      buildList(win, ctl, id);
      break;
    case K.CHART:
      buildChart(ctl, id, c);
      break;
    case K.MEDIA:
      ctl.el = el('figure', 'media', { id });
      widthStyle(ctl.el, c.w);
      ctl.el.style.minHeight = `${(c.h || 10) * ROW_H}px`;
      break;
    default:
      ctl.el = el('span');
  }
  if (c.f & F.FILL) ctl.el.classList.add('fill');
  if (c.f & F.RIGHT) ctl.el.classList.add('right');
  if (ctl.input || ctl.focusEl) {
    (ctl.focusEl || ctl.input).addEventListener('focus', () => {
      if (win.data.focus !== c.id) { win.data.focus = c.id; post({ w, c: c.id, t: 'focus' }); }
    });
  }
  return ctl;
}

function groupOf(d, idx) {
  let start = idx;
  while (start > 0 && d.ctls[start - 1].k === K.RADIO && !(d.ctls[start].f & 0x80)) start--;
  return start;
}

// ---- lists (list box and list view; only the visible rows are ever received) ----------------

function buildList(win, ctl, id) {
  const c = ctl.c;
  const w = win.data.id;
  const isView = c.k === K.LISTVIEW;
  const box = el('div', isView ? 'lv' : 'lb');
  const grid = el('div', 'grid', { id, role: isView ? 'grid' : 'listbox', tabindex: '0' });
  if (c.f & F.MULTISEL) grid.setAttribute('aria-multiselectable', 'true');
  const cols = isView ? c.cols : [{ t: '', w: c.w || 30 }];
  const tabs = (c.tabs || '').split(',').map(Number).filter((x) => x > 0);
  let totalW = 0;
  cols.forEach((col) => { totalW += col.w; });
  if (isView) {
    const head = el('div', 'lv-head', { role: 'row' });
    cols.forEach((col, i) => {
      const h = el('div', 'lv-col', { role: 'columnheader', tabindex: '-1' });
      h.style.width = colWidth(col.w);
      h.textContent = col.t;
      h.addEventListener('click', () => send({ w, c: c.id, t: 'colclick', i }));
      head.append(h);
    });
    grid.append(head);
    ctl.head = head;
  }
  const scroller = el('div', 'lv-scroll');
  scroller.style.height = `${(c.h || 8) * ROW_H}px`;
  const spacer = el('div', 'lv-spacer');
  const rowsEl = el('div', 'lv-rows');
  spacer.append(rowsEl);
  scroller.append(spacer);
  grid.append(scroller);
  box.append(grid);
  if (c.w) box.style.width = `calc(${c.w}ch + 20px)`;
  else if (isView) box.style.width = `calc(${colWidth(totalW)} + 20px)`;
  Object.assign(ctl, { el: box, grid, scroller, spacer, rowsEl, cols, tabs, isView, cursor: -1, anchor: -1,
                       n: 0, top: 0, rows: [], sel: new Set(), lastView: '' });
  ctl.focusEl = grid;
  scroller.addEventListener('scroll', () => {
    if (ctl.raf) return;
    ctl.raf = requestAnimationFrame(() => { ctl.raf = 0; drawRows(win, ctl); requestRows(win, ctl); });
  });
  rowsEl.addEventListener('mousedown', (ev) => {
    const r = ev.target.closest('.lv-row');
    if (!r) return;
    ev.preventDefault();
    grid.focus();
    clickRow(win, ctl, Number(r.dataset.row), ev.ctrlKey || ev.metaKey, ev.shiftKey);
    // The rows are redrawn after each press, so a dblclick event would land on a row that is
    // gone: the second press of a double click is told by its click count instead.
    if (ev.detail === 2) send({ w, c: c.id, t: 'dblclick', i: Number(r.dataset.row) });
  });
  grid.addEventListener('keydown', (ev) => listKey(win, ctl, ev));
}

// Column widths in em, so that the bold header and the rows line up (ch follows the weight).
function colWidth(chars) { return `calc(${(chars * 0.62).toFixed(2)}em + 16px)`; }  // room for the sort arrow

function visibleRange(ctl) {
  const first = Math.floor(ctl.scroller.scrollTop / ROW_H);
  const count = Math.ceil(ctl.scroller.clientHeight / ROW_H) + 1;
  return [first, count];
}

function requestRows(win, ctl) {
  const [first, count] = visibleRange(ctl);
  const have = first >= ctl.top && first + count <= ctl.top + ctl.rows.length;
  if (have || ctl.n === 0) return;
  const top = Math.max(0, first - 20);
  const key = `${top}:${count + 40}`;
  if (key === ctl.lastView) return;
  ctl.lastView = key;
  post({ w: win.data.id, c: ctl.c.id, t: 'view', i: top, n: count + 40 });
}

function cellsOf(text) { return (text || '').split('\t'); }

function drawRows(win, ctl) {
  const [first, count] = visibleRange(ctl);
  const frag = document.createDocumentFragment();
  const end = Math.min(ctl.n, first + count + 2);
  for (let r = Math.max(0, first - 2); r < end; r++) {
    const row = el('div', 'lv-row', { role: ctl.isView ? 'row' : 'option' });
    row.dataset.row = r;
    row.style.top = `${r * ROW_H}px`;
    const sel = ctl.sel.has(r);
    row.setAttribute('aria-selected', sel ? 'true' : 'false');
    if (sel) row.classList.add('sel');
    if (r === ctl.cursor) row.classList.add('cursor');
    const text = r >= ctl.top && r < ctl.top + ctl.rows.length ? ctl.rows[r - ctl.top] : null;
    if (text === null) row.classList.add('loading');
    const cells = cellsOf(text);
    if (ctl.isView) {
      ctl.cols.forEach((col, i) => {
        const cell = el('div', 'lv-cell', { role: 'gridcell' });
        cell.style.width = colWidth(col.w);
        cell.textContent = cells[i] || '';
        row.append(cell);
      });
    } else {
      cells.forEach((t, i) => {
        const cell = el('span', 'lb-cell');
        if (ctl.tabs.length && i < cells.length - 1) {
          const stop = ctl.tabs[i] - (i ? ctl.tabs[i - 1] : 0);
          cell.style.width = `${stop}ch`;
        }
        cell.textContent = t;
        row.append(cell);
      });
    }
    frag.append(row);
  }
  ctl.rowsEl.replaceChildren(frag);
  ctl.grid.setAttribute('aria-rowcount', String(ctl.n));
}

// A list the program scrolls as it opens its window (a dialog that selects its last line) is
// not laid out yet: the scroll waits for the frame in which it is.
function scrollWhenShown(win, ctl, r, frames) {
  if (ctl.scroller.isConnected && ctl.scroller.clientHeight) {
    scrollRowIntoView(ctl, r);
    drawRows(win, ctl);
    requestRows(win, ctl);
  } else if (frames > 0) {
    requestAnimationFrame(() => scrollWhenShown(win, ctl, r, frames - 1));
  }
}

function scrollRowIntoView(ctl, r) {
  const top = r * ROW_H;
  const s = ctl.scroller;
  if (top < s.scrollTop) s.scrollTop = top;
  else if (top + ROW_H > s.scrollTop + s.clientHeight) s.scrollTop = top + ROW_H - s.clientHeight;
}

function sendSelection(win, ctl) {
  const sel = [...ctl.sel].sort((a, b) => a - b);
  send({ w: win.data.id, c: ctl.c.id, t: 'select', i: sel.length ? sel[0] : -1, sel: sel.join(',') });
}

function clickRow(win, ctl, r, toggle, range) {
  const multi = (ctl.c.f & F.MULTISEL) !== 0;
  if (multi && range && ctl.anchor >= 0) {
    ctl.sel = new Set();
    const [a, b] = ctl.anchor < r ? [ctl.anchor, r] : [r, ctl.anchor];
    for (let i = a; i <= b; i++) ctl.sel.add(i);
  } else if (multi && toggle) {
    if (ctl.sel.has(r)) ctl.sel.delete(r); else ctl.sel.add(r);
    ctl.anchor = r;
  } else {
    ctl.sel = new Set([r]);
    ctl.anchor = r;
  }
  ctl.cursor = r;
  drawRows(win, ctl);
  sendSelection(win, ctl);
}

function listKey(win, ctl, ev) {
  const w = win.data.id;
  const page = Math.max(1, Math.floor(ctl.scroller.clientHeight / ROW_H) - 1);
  let r = ctl.cursor < 0 ? (ctl.sel.size ? Math.min(...ctl.sel) : -1) : ctl.cursor;
  switch (ev.key) {
    case 'ArrowDown': r = Math.min(ctl.n - 1, r + 1); break;
    case 'ArrowUp': r = Math.max(0, r - 1); break;
    case 'PageDown': r = Math.min(ctl.n - 1, r + page); break;
    case 'PageUp': r = Math.max(0, r - page); break;
    case 'Home': r = 0; break;
    case 'End': r = ctl.n - 1; break;
    case 'Enter': ev.preventDefault(); ev.stopPropagation(); send({ w, c: ctl.c.id, t: 'key', i: KEY.ENTER }); return;
    case 'Delete': ev.preventDefault(); send({ w, c: ctl.c.id, t: 'key', i: KEY.DELETE }); return;
    case 'Insert': ev.preventDefault(); send({ w, c: ctl.c.id, t: 'key', i: KEY.INSERT }); return;
    case ' ':
      if ((ctl.c.f & F.MULTISEL) && r >= 0 && !ctl.typed) { ev.preventDefault(); clickRow(win, ctl, r, true, false); return; }
      if (!ctl.typed) return;
      // fall through: a space inside a typed prefix
    default:
      if (ev.key.length !== 1 || ev.ctrlKey || ev.altKey || ev.metaKey) return;
      // Type-ahead: letters typed in quick succession find the next item starting with them.
      ev.preventDefault();
      clearTimeout(ctl.typeTimer);
      ctl.typed = (ctl.typed || '') + ev.key;
      ctl.typeTimer = setTimeout(() => { ctl.typed = ''; }, 800);
      send({ w, c: ctl.c.id, t: 'find', text: ctl.typed });
      return;
  }
  ev.preventDefault();
  if (ctl.n === 0 || r < 0) return;
  scrollRowIntoView(ctl, r);
  clickRow(win, ctl, r, false, ev.shiftKey);
}

function updateList(win, ctl, c) {
  const resized = ctl.n !== c.n;
  ctl.n = c.n;
  ctl.top = c.top || 0;
  ctl.rows = c.rows || [];
  ctl.sel = new Set(c.sel);
  ctl.spacer.style.height = `${Math.max(c.n, 1) * ROW_H}px`;
  if (ctl.cursor >= c.n) ctl.cursor = c.n - 1;
  if (c.ss && c.ss !== ctl.lastSs) {
    ctl.lastSs = c.ss;
    if (c.st >= 0) { scrollWhenShown(win, ctl, c.st, 60); ctl.cursor = c.st; }
  }
  if (resized && ctl.scroller.scrollTop > c.n * ROW_H) ctl.scroller.scrollTop = 0;
  if (ctl.isView && ctl.head) {
    [...ctl.head.children].forEach((h, i) => {
      if (!c.cols[i]) return;
      const sorted = c.sort === i;
      h.textContent = c.cols[i].t + (sorted ? (c.asc ? ' \u25B2' : ' \u25BC') : '');
      if (sorted) h.setAttribute('aria-sort', c.asc ? 'ascending' : 'descending');
      else h.removeAttribute('aria-sort');
    });
  }
  ctl.lastView = '';
  drawRows(win, ctl);
  requestRows(win, ctl);
}

// ---- media: a picture, a sound or a video the program names ----------------------------------

function drawMedia(ctl, c) {
  if (!c.src) { ctl.el.replaceChildren(); return; }
  const kind = (c.mt || '').split('/')[0];
  let m;
  if (kind === 'image') {
    m = el('img', '', { src: c.src, alt: decodeURIComponent((c.src.match(/path=([^&]*)/) || ['', ''])[1]).split('/').pop() });
  } else {
    m = el(kind === 'video' ? 'video' : 'audio', '', { src: c.src, controls: '', preload: 'metadata' });
  }
  ctl.el.replaceChildren(m);
}

// ---- charts: bars per slot and a line on its own scale, drawn as SVG -------------------------
// The drawing is for the eye; screen readers get the figure's caption (title and summary) and
// a table of the line's points instead.

const SVG = 'http://www.w3.org/2000/svg';
function svg(tag, attrs) {
  const e = document.createElementNS(SVG, tag);
  if (attrs) for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, String(v));
  return e;
}

function buildChart(ctl, id, c) {
  const fig = el('figure', 'chart', { id });
  widthStyle(fig, c.w);
  ctl.svg = svg('svg', { 'aria-hidden': 'true', focusable: 'false' });
  ctl.svg.style.height = `${(c.h || 10) * ROW_H}px`;
  ctl.caption = el('figcaption');
  ctl.table = el('table', 'sr-only');
  fig.append(ctl.caption, ctl.svg, ctl.table);
  ctl.el = fig;
}

// The smallest of 1, 2 and 5 times a power of ten that is at least v.
function niceCeil(v) {
  if (v <= 0) return 1;
  const p = Math.pow(10, Math.floor(Math.log10(v)));
  for (const m of [1, 2, 5, 10]) if (m * p >= v) return m * p;
  return 10 * p;
}

function drawChart(ctl, d) {
  const g = ctl.svg;
  g.replaceChildren();
  if (!d) return;
  const W = 800, H = Math.max(120, parseFloat(g.style.height) || 300);
  g.setAttribute('viewBox', `0 0 ${W} ${H}`);
  const x0 = 56, x1 = W - 60, y0 = 28, y1 = H - 26;
  const text = (x, y, t, cls, anchor) => {
    const e = svg('text', { x, y, class: cls || '', 'text-anchor': anchor || 'start' });
    e.textContent = t;
    g.append(e);
    return e;
  };
  ctl.caption.replaceChildren();
  const strong = el('strong');
  strong.textContent = d.title;
  ctl.caption.append(strong, ` ${d.summary}`);
  ctl.table.replaceChildren();
  if (!d.slots) {
    text(W / 2, (y0 + y1) / 2, d.summary, 'empty', 'middle');
    return;
  }
  const slotW = (x1 - x0) / d.slots;
  const xOf = (slot) => x0 + (slot + 0.5) * slotW;
  const barMax = niceCeil(Math.max(0, ...d.bars.v));
  const lineMax = niceCeil(Math.max(0, ...d.line.v));
  const yBar = (v) => y1 - (v / barMax) * (y1 - y0);
  const yLine = (v) => y1 - (v / lineMax) * (y1 - y0);
  // Grid and scales: the days' on the left, the line's on the right.
  for (const f of [0, 0.5, 1]) {
    const y = y1 - f * (y1 - y0);
    g.append(svg('line', { x1: x0, x2: x1, y1: y, y2: y, class: f ? 'grid' : 'axis' }));
    text(x0 - 6, y + 4, String(Math.round(barMax * f)), 'scale-bars', 'end');
    text(x1 + 6, y + 4, String(Math.round(lineMax * f)), 'scale-line');
  }
  // One path for every bar: a year of days draws as one element.
  let path = '';
  d.bars.v.forEach((v, i) => {
    if (!v) return;
    const x = x0 + i * slotW, y = yBar(v);
    path += `M${x.toFixed(2)} ${y1}V${y.toFixed(2)}h${Math.max(slotW * 0.8, 0.6).toFixed(2)}V${y1}Z`;
  });
  g.append(svg('path', { d: path, class: 'bars' }));
  d.tickAt.forEach((slot, i) => {
    const x = x0 + slot * slotW;
    g.append(svg('line', { x1: x, x2: x, y1: y1, y2: y1 + 4, class: 'axis' }));
    text(x + 2, y1 + 17, d.ticks[i] || '', 'tick');
  });
  const at = (i) => (d.line.at.length ? d.line.at[i] : i);
  const pts = d.line.v.map((v, i) => `${xOf(at(i)).toFixed(1)},${yLine(v).toFixed(1)}`).join(' ');
  g.append(svg('polyline', { points: pts, class: 'line' }));
  d.line.v.forEach((v, i) => {
    const dot = svg('circle', { cx: xOf(at(i)), cy: yLine(v), r: 3.5, class: 'dot' });
    const tip = svg('title');
    tip.textContent = `${d.line.l[i] || ''}: ${v}`;
    dot.append(tip);
    g.append(dot);
  });
  // Legend.
  g.append(svg('rect', { x: x0, y: 8, width: 10, height: 10, class: 'bars' }));
  text(x0 + 14, 17, d.bars.name, 'legend');
  g.append(svg('line', { x1: x1 - 150, x2: x1 - 134, y1: 13, y2: 13, class: 'line' }));
  text(x1 - 130, 17, d.line.name, 'legend');
  // What a screen reader reads in place of the drawing.
  const head = el('tr');
  for (const t of ['', d.line.name]) { const th = el('th', '', { scope: 'col' }); th.textContent = t; head.append(th); }
  ctl.table.append(head);
  d.line.v.forEach((v, i) => {
    const tr = el('tr');
    const th = el('th', '', { scope: 'row' });
    th.textContent = d.line.l[i] || '';
    const td = el('td');
    td.textContent = String(v);
    tr.append(th, td);
    ctl.table.append(tr);
  });
}

// ---- updating from snapshots ---------------------------------------------------------------

function updateControls(win) {
  const d = win.data;
  d.ctls.forEach((c, idx) => {
    const ctl = win.ctls[idx];
    if (!ctl) return;
    ctl.c = c;
    const e = ctl.el;
    e.hidden = !c.v;
    e.classList.toggle('disabled', !c.e);
    const red = c.col === 0xC00000;
    e.classList.toggle('red', red);
    e.style.color = c.col && !red ? `#${c.col.toString(16).padStart(6, '0')}` : '';
    switch (c.k) {
      case K.LABEL: setCaption(e, c.t); break;
      case K.TEXT: e.textContent = c.t; break;
      case K.GROUP: setCaption(ctl.legend, c.t); e.disabled = !c.e; break;
      case K.EDIT:
        if (c.ts !== ctl.lastTs) {
          ctl.lastTs = c.ts;  // the program set the text
          if (ctl.input.value !== c.t) ctl.input.value = c.t;
        } else if ((c.us || 0) !== (ctl.lastUs || 0) && document.activeElement !== ctl.input &&
                   !pendingText.has(`${d.id}:${c.id}`)) {
          if (ctl.input.value !== c.t) ctl.input.value = c.t;  // typed in another tab
        }
        ctl.lastUs = c.us || 0;
        ctl.input.disabled = !c.e;
        ctl.input.readOnly = (c.f & F.READONLY) !== 0;
        break;
      case K.BUTTON: setCaption(e, c.t); e.disabled = !c.e; break;
      case K.CHECK:
      case K.RADIO:
        setCaption(ctl.caption, c.t);
        ctl.input.checked = !!c.c;
        ctl.input.disabled = !c.e;
        break;
      case K.COMBO: {
        const s = ctl.input;
        if (c.rs !== ctl.lastRs) {
          ctl.lastRs = c.rs;
          s.replaceChildren(...c.items.map((t) => { const o = el('option'); o.textContent = t; return o; }));
        }
        s.selectedIndex = c.sel.length ? c.sel[0] : -1;
        s.disabled = !c.e;
        break;
      }
      case K.CHART:
        if (c.cs !== ctl.lastCs) { ctl.lastCs = c.cs; drawChart(ctl, c.chart); }
        break;
      case K.MEDIA:
        if ((c.src || '') !== ctl.lastSrc) { ctl.lastSrc = c.src || ''; drawMedia(ctl, c); }
        break;
      case K.LISTBOX:
      case K.LISTVIEW:
        ctl.grid.setAttribute('aria-disabled', c.e ? 'false' : 'true');
        ctl.grid.tabIndex = c.e ? 0 : -1;
        updateList(win, ctl, c);
        break;
      default: break;
    }
  });
  // Name lists and edits after their labels (label for covers inputs; grids need aria-labelledby).
  d.ctls.forEach((c, idx) => {
    const ctl = win.ctls[idx];
    if (ctl && c.k === K.LABEL && ctl.labelFor >= 0) {
      const target = win.ctls[ctl.labelFor];
      if (target && target.grid) {
        ctl.el.id = `l-${d.id}-${idx}`;
        target.grid.setAttribute('aria-labelledby', ctl.el.id);
      }
    }
  });
}

function applyFocus(win) {
  const d = win.data;
  if (d.fs === win.lastFs) return;
  win.lastFs = d.fs;
  if (!isTopWindow(win)) { win.pendingFocus = true; return; }
  focusControl(win, d.focus);
}

function focusControl(win, ctlId) {
  const idx = win.data.ctls.findIndex((c) => c.id === ctlId && ctlId !== 0);
  const ctl = idx >= 0 ? win.ctls[idx] : null;
  const target = ctl && (ctl.focusEl || ctl.input);
  if (target && !target.disabled) target.focus({ preventScroll: false });
}

function isTopWindow(win) {
  const top = wins.get(stack[stack.length - 1]);
  if (!top) return false;
  if (top === win) return true;
  return win.data.kind === 'page' && top.data.kind === 'sheet' && top.data.page === win.data.id;
}

function makeTitlebar(win, closable) {
  const bar = el('header', 'titlebar');
  const t = el('h1', 'title', { id: `t-${win.data.id}` });
  bar.append(t);
  if (closable) {
    const x = el('button', 'close', { type: 'button', 'aria-label': 'Close', tabindex: '-1' });
    x.textContent = '\u2715';
    x.addEventListener('click', () => send({ w: win.data.id, t: 'close' }));
    bar.append(x);
  }
  win.titleEl = t;
  return bar;
}

const ICONS = { error: '\u2716', warning: '!', question: '?', info: 'i' };

function createWindow(d) {
  const win = { data: d, lastFs: -1 };
  wins.set(d.id, win);
  if (d.kind === 'page') {
    const page = el('div', 'page', { role: 'tabpanel', id: `p-${d.id}` });
    const body = formBody('body');
    page.append(body);
    win.el = page;
    buildControls(win, body);
    return win;
  }
  const layer = el('div', 'layer');
  const box = el('section', `win ${d.kind}`, { role: d.kind === 'msgbox' ? 'alertdialog' : 'dialog',
                                              'aria-modal': 'true', 'aria-labelledby': `t-${d.id}` });
  layer.append(box);
  win.el = layer;
  win.box = box;
  if (d.kind === 'sheet') {
    box.append(makeTitlebar(win, true));
    const tabs = el('div', 'tabs', { role: 'tablist' });
    const body = el('div', 'sheet-body');
    const foot = el('footer', 'buttons');
    const mk = (id, text, cls) => {
      const b = el('button', `btn ${cls || ''}`, { type: 'button' });
      setCaption(b, text);
      b.addEventListener('click', () => send({ w: d.id, c: id, t: 'sheetbtn' }));
      foot.append(b);
      return b;
    };
    win.okBtn = mk(ID.OK, 'OK', 'default');
    win.cancelBtn = mk(ID.CANCEL, 'Cancel');
    win.applyBtn = mk(ID.APPLY, '&Apply');
    win.helpBtn = mk(ID.HELP, 'Help');
    tabs.addEventListener('keydown', (ev) => {
      const n = win.data.pages.length;
      let i = win.data.active;
      if (ev.key === 'ArrowRight') i = (i + 1) % n;
      else if (ev.key === 'ArrowLeft') i = (i + n - 1) % n;
      else if (ev.key === 'Home') i = 0;
      else if (ev.key === 'End') i = n - 1;
      else return;
      ev.preventDefault();
      win.tabFocus = true;
      send({ w: d.id, t: 'tab', i });
    });
    box.append(tabs, body, foot);
    Object.assign(win, { tabs, body });
  } else if (d.kind === 'msgbox') {
    box.append(makeTitlebar(win, false));
    const main = el('div', 'mb-main');
    const icon = el('div', `mb-icon ${d.icon}`, { 'aria-hidden': 'true' });
    icon.textContent = ICONS[d.icon] || '';
    icon.hidden = !d.icon;
    const text = el('div', 'mb-text', { id: `m-${d.id}` });
    text.textContent = d.text;
    box.setAttribute('aria-describedby', text.id);
    main.append(icon, text);
    const body = el('div', 'body mb-buttons');
    box.append(main, body);
    buildControls(win, body);
  } else {
    box.append(makeTitlebar(win, true));
    const body = formBody('body');
    box.append(body);
    if (d.width) box.style.width = `calc(${d.width}ch + 40px)`;
    buildControls(win, body);
  }
  return win;
}

// Window bodies are forms (fields belong to one) that never submit: the program handles Enter.
function formBody(cls) {
  const f = el('form', cls, { novalidate: '' });
  f.addEventListener('submit', (ev) => ev.preventDefault());
  return f;
}

function updateSheet(win) {
  const d = win.data;
  win.tabs.replaceChildren(...d.pages.map((title, i) => {
    const t = el('button', 'tab', { role: 'tab', type: 'button', id: `tab-${d.id}-${i}`,
                                    'aria-selected': i === d.active ? 'true' : 'false',
                                    tabindex: i === d.active ? '0' : '-1' });
    if (i === d.active && d.page) t.setAttribute('aria-controls', `p-${d.page}`);
    t.textContent = title;
    t.addEventListener('click', () => send({ w: d.id, t: 'tab', i }));
    return t;
  }));
  win.applyBtn.disabled = !d.apply;
  win.helpBtn.hidden = !d.help;
  attachPages(win);
  if (win.tabFocus) { win.tabFocus = false; const t = win.tabs.children[d.active]; if (t) t.focus(); }
}

function attachPages(sheet) {
  for (const w of wins.values()) {
    if (w.data.kind !== 'page' || w.data.sheet !== sheet.data.id) continue;
    if (w.el.parentNode !== sheet.body) sheet.body.append(w.el);
    const active = w.data.id === sheet.data.page;
    w.el.hidden = !active;
    if (active) w.el.setAttribute('aria-labelledby', `tab-${sheet.data.id}-${sheet.data.active}`);
  }
}

function onWin(d) {
  let win = wins.get(d.id);
  const fresh = !win;
  if (fresh) win = createWindow(d); else win.data = d;
  if (win.titleEl) win.titleEl.textContent = d.title;
  if (d.kind === 'sheet') updateSheet(win);
  if (d.kind === 'page') {
    const sheet = wins.get(d.sheet);
    if (sheet) attachPages(sheet);
  }
  updateControls(win);
  applyFocus(win);
}

// One control changed: the window's own fields are as they were.
function onCtl(m) {
  const win = wins.get(m.id);
  if (!win || !win.data.ctls[m.i]) return;
  win.data.ctls[m.i] = m.c;
  updateControls(win);
}

function onStack(list) {
  stack = list;
  const live = new Set(list);
  for (const [id, w] of wins) {
    const keep = live.has(id) || (w.data.kind === 'page' && live.has(w.data.sheet));
    if (!keep) { w.el.remove(); wins.delete(id); }
  }
  list.forEach((id, i) => {
    const w = wins.get(id);
    if (!w) return;
    if (w.el.parentNode !== desk) desk.append(w.el);
    w.el.style.zIndex = String(10 + i);
    const top = i === list.length - 1;
    w.el.inert = !top;
    w.el.classList.toggle('top', top);
    w.el.classList.toggle('backdrop', i > 0);
  });
  // Keep DOM order = stack order so screen readers meet the top window last.
  list.forEach((id) => { const w = wins.get(id); if (w) desk.append(w.el); });
  if (list.length) seenWindows = true;
  document.getElementById('empty').hidden = list.length > 0;
  document.getElementById('empty-text').textContent = seenWindows ? 'The console has closed.' : 'Connecting to the console…';
  const top = wins.get(list[list.length - 1]);
  if (top) {
    document.title = top.data.title || 'Velm SMS/MMS Gateway';
    let target = top;
    if (top.data.kind === 'sheet') target = wins.get(top.data.page) || top;
    if (target.pendingFocus || !top.el.contains(document.activeElement)) {
      target.pendingFocus = false;
      focusControl(target, target.data.focus);
    }
  }
}

// ---- keyboard --------------------------------------------------------------------------------

function topWin() { return wins.get(stack[stack.length - 1]); }

function inputWindowOf(node) {
  for (const w of wins.values()) if (w.el.contains(node) && w.data.kind !== 'sheet') return w;
  const top = topWin();
  if (top && top.data.kind === 'sheet') return wins.get(top.data.page);
  return top;
}

document.addEventListener('keydown', (ev) => {
  const top = topWin();
  if (!top || !document.getElementById('busy').hidden) return;
  if (ev.key === 'Escape') {
    ev.preventDefault();
    send({ w: top.data.id, t: 'close' });
    return;
  }
  if (ev.key === 'Enter' && !ev.altKey && !ev.ctrlKey) {
    const t = ev.target;
    if (t.tagName === 'TEXTAREA' || t.tagName === 'BUTTON' || t.closest('.grid') || t.closest('.tabs')) return;
    ev.preventDefault();
    const w = inputWindowOf(t);
    if (w) send({ w: w.data.id, t: 'enter' });
    return;
  }
  if (top.data.kind === 'sheet' && ev.ctrlKey && (ev.key === 'PageDown' || ev.key === 'PageUp' || ev.key === 'Tab')) {
    ev.preventDefault();
    const n = top.data.pages.length;
    const back = ev.key === 'PageUp' || (ev.key === 'Tab' && ev.shiftKey);
    send({ w: top.data.id, t: 'tab', i: (top.data.active + (back ? n - 1 : 1)) % n });
    return;
  }
  if (ev.altKey && !ev.ctrlKey && ev.key.length === 1) {
    const letter = ev.key.toLowerCase();
    const scopes = [top];
    if (top.data.kind === 'sheet') { const p = wins.get(top.data.page); if (p) scopes.unshift(p); }
    for (const w of scopes) {
      const idx = w.data.ctls.findIndex((c) => c.v && accelOf(c.t) === letter);
      if (idx < 0) continue;
      ev.preventDefault();
      const c = w.data.ctls[idx];
      const ctl = w.ctls[idx];
      if (c.k === K.LABEL && ctl.labelFor >= 0) { focusControl(w, w.data.ctls[ctl.labelFor].id); return; }
      if (!c.e) return;
      if (c.k === K.BUTTON || c.k === K.CHECK || c.k === K.RADIO) {
        ctl.input.focus();
        send({ w: w.data.id, c: c.id, t: 'click' });
      }
      return;
    }
    if (top.data.kind === 'sheet' && letter === 'a' && top.data.apply) {
      ev.preventDefault();
      send({ w: top.data.id, c: ID.APPLY, t: 'sheetbtn' });
    }
  }
});

// ---- wait overlay ----------------------------------------------------------------------------

const busyEl = document.getElementById('busy');
let busyStart = 0;
let busyTimer = 0;
function onBusy(b) {
  if (b.depth > 0 && !(b.implicit && stack.length === 0)) {
    busyStart = performance.now() - (b.elapsed || 0);
    // The transcript follows its newest line, unless the user has scrolled up to read.
    const lines = document.getElementById('busy-lines');
    const follow = busyEl.hidden || lines.scrollHeight - lines.scrollTop - lines.clientHeight < 8;
    lines.textContent = (b.lines || []).join('\n');
    busyEl.hidden = false;
    if (follow) lines.scrollTop = lines.scrollHeight;
    document.body.classList.add('waiting');
    const tick = () => {
      const s = Math.floor((performance.now() - busyStart) / 1000);
      document.getElementById('busy-time').textContent = `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
    };
    tick();
    if (!busyTimer) busyTimer = setInterval(tick, 250);
  } else {
    busyEl.hidden = true;
    document.body.classList.remove('waiting');
    clearInterval(busyTimer);
    busyTimer = 0;
  }
}

// ---- documents and web addresses the program opens ------------------------------------------

function openUrl(url) {
  const tab = window.open(url, '_blank');
  if (tab) { tab.opener = null; return; }
  // The browser blocked the new tab: offer a link the user can follow.
  const notice = document.getElementById('notice');
  const a = el('a', '', { href: url, target: '_blank', rel: 'noopener noreferrer' });
  a.textContent = url.startsWith('/file?path=') ? decodeURIComponent(url.slice(11)) : url;
  const close = el('button', 'close', { type: 'button', 'aria-label': 'Dismiss' });
  close.textContent = '\u2715';
  close.addEventListener('click', () => { notice.hidden = true; });
  a.addEventListener('click', () => { notice.hidden = true; });
  notice.replaceChildren(document.createTextNode('Open: '), a, close);
  notice.hidden = false;
}

// ---- the event stream ------------------------------------------------------------------------

function reset() {
  for (const w of wins.values()) w.el.remove();
  wins.clear();
  stack = [];
}

function connect() {
  const es = new EventSource('/events');
  const conn = document.getElementById('conn');
  es.addEventListener('open', () => { conn.hidden = true; });
  es.addEventListener('error', () => {
    if (seenWindows && stack.length === 0) {
      // The program closed its last window and ended: nothing to reconnect to.
      es.close();
      conn.hidden = true;
      onBusy({ depth: 0 });
      return;
    }
    conn.hidden = false;
  });
  es.addEventListener('reset', () => reset());
  es.addEventListener('win', (ev) => onWin(JSON.parse(ev.data)));
  es.addEventListener('ctl', (ev) => onCtl(JSON.parse(ev.data)));
  es.addEventListener('stack', (ev) => onStack(JSON.parse(ev.data)));
  es.addEventListener('busy', (ev) => onBusy(JSON.parse(ev.data)));
  es.addEventListener('openurl', (ev) => openUrl(JSON.parse(ev.data).url));
}

document.getElementById('empty').hidden = false;
connect();

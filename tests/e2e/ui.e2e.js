// Browser tests of the console's window system: Debian's Chromium driven by Playwright against
// the demo program (velm-ui-demo). Covers the sheet and its tabs, a modal dialog over it, a
// message box over the dialog, keyboard use, a 100000-row virtual list scrolled to the end and
// sorted, the wait overlay, texts drawn with the program's own spacing, large input and input
// the program refused, reconnecting after the program restarts, narrow and dark views, signing
// in once through the printed address or the start page, and two consoles in one browser.
// Usage: node ui.e2e.js <path of velm-ui-demo>. Screenshots go to tests/e2e/artifacts/.
'use strict';

const { chromium } = require('playwright-core');
const { spawn } = require('child_process');
const crypto = require('crypto');
const { sleep, expectEqual } = require('./lib');
const fs = require('fs');
const os = require('os');
const path = require('path');

const demoPath = process.argv[2];
if (!demoPath || !fs.existsSync(demoPath)) {
  console.error('usage: node ui.e2e.js <path of velm-ui-demo>');
  process.exit(2);
}
const artifacts = path.join(__dirname, 'artifacts');
fs.mkdirSync(artifacts, { recursive: true });

function assert(cond, what) { if (!cond) throw new Error(`assertion failed: ${what}`); }

// Starts the demo and resolves with {proc, url} once it printed its address.
function startDemo(env) {
  return new Promise((resolve, reject) => {
    const merged = { ...process.env, VELMSMS_NO_BROWSER: '1', ...env };
    for (const k of Object.keys(merged)) if (merged[k] === null) delete merged[k];  // unset
    const proc = spawn(demoPath, [], { env: merged, stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    const timer = setTimeout(() => reject(new Error(`demo printed no address: ${out}`)), 15000);
    proc.stdout.on('data', (d) => {
      out += d;
      notePids(out);
      const m = /Console: (\S+)/.exec(out);
      if (m) { clearTimeout(timer); resolve({ proc, url: m[1], output: () => out }); }
    });
    proc.stderr.on('data', (d) => process.stderr.write(`[demo] ${d}`));
    proc.on('exit', (code) => { clearTimeout(timer); if (!/Console: /.test(out)) reject(new Error(`demo exited ${code}: ${out}`)); });
  });
}

function exited(proc) {
  return new Promise((resolve) => {
    if (proc.exitCode !== null) resolve(proc.exitCode);
    else proc.on('exit', (code) => resolve(code));
  });
}

// The newest one-time address a demo printed (after each sign-in it prints one for another
// browser).
function newestAddress(d) {
  const all = [...d.output().matchAll(/(http:\/\/\S+\?token=[0-9a-f]{32})/g)];
  return all.length ? all[all.length - 1][1] : '';
}

// The session secret the demo keeps across restarts, as a re-launch passes it on.
const session = crypto.randomBytes(32).toString('hex');

// Every copy prints its pid; a re-launched copy writes to the same pipe.
const pids = new Set();
function notePids(text) { for (const m of text.matchAll(/Demo pid: (\d+)/g)) pids.add(Number(m[1])); }

const steps = [];
function step(name, fn) { steps.push({ name, fn }); }

let demo;
let manual;
let page;
let browser;

const dialog = (name) => page.getByRole('dialog', { name });
const alert = () => page.getByRole('alertdialog');
const activeTabName = () => page.locator('[role=tab][aria-selected=true]').textContent();
const focusedLabel = () => page.evaluate(() => {
  const e = document.activeElement;
  if (!e) return '';
  if (e.labels && e.labels.length) return e.labels[0].textContent;
  const by = e.getAttribute('aria-labelledby');
  if (by) return document.getElementById(by).textContent;
  return e.textContent;
});
// The id of the sheet the tab shows; a restarted program's windows have other ids.
const sheetId = () => page.evaluate(() => {
  const t = document.querySelector('.win.sheet .title');
  return t ? t.id : '';
});
const newCopyShown = (old) => page.waitForFunction((before) => {
  const t = document.querySelector('.win.sheet .title');
  return t && t.id !== before && document.querySelector('#conn').hidden;
}, old, { timeout: 15000 });

async function visibleRows() {
  return page.locator('.page:not([hidden]) [role=grid] .lv-row').evaluateAll((rows) =>
    rows.map((r) => [...r.children].map((c) => c.textContent)));
}

step('the sheet opens with its tabs and buttons, focus on the page', async () => {
  await page.getByRole('tab', { name: 'Service' }).waitFor();
  const tabs = await page.getByRole('tab').allTextContents();
  assert(JSON.stringify(tabs) === JSON.stringify(['Service', 'Queue', 'Web']), `tabs ${tabs}`);
  assert(await activeTabName() === 'Service', 'Service is the start page');
  const sheet = dialog('Velm SMS/MMS Gateway v2015.10.21');
  await sheet.waitFor();
  for (const b of ['OK', 'Cancel', 'Apply']) await sheet.getByRole('button', { name: b, exact: true }).waitFor();
  assert(await sheet.getByRole('button', { name: 'Apply' }).isDisabled(), 'Apply starts disabled');
  assert(await sheet.getByRole('button', { name: 'Help' }).isVisible(), 'Help with a manual');
  await page.waitForFunction(() => document.activeElement && document.activeElement.textContent === 'Run long operation');
  await page.getByText(/^\d+ s$/).waitFor();  // the page timer writes the uptime
  await page.screenshot({ path: path.join(artifacts, 'sheet.png') });
});

step('texts keep the spacing the program gave them', async () => {
  const shown = await page.evaluate(() => {
    const e = [...document.querySelectorAll('.lbl')].find((l) => l.textContent.startsWith('Outbound'));
    return e ? { text: e.textContent, drawn: e.innerText } : null;
  });
  assert(shown && shown.text === 'Outbound Message Queue:  Empty', `label text ${JSON.stringify(shown)}`);
  assert(shown.drawn === 'Outbound Message Queue:  Empty', `drawn with both spaces: ${JSON.stringify(shown.drawn)}`);
  await page.locator('.lbl', { hasText: 'Outbound' }).screenshot({ path: path.join(artifacts, 'double-space.png') });
});

step('Help opens the manual in a new tab', async () => {
  const [popup] = await Promise.all([
    page.waitForEvent('popup'),
    page.getByRole('button', { name: 'Help' }).click(),
  ]);
  await popup.waitForLoadState();
  assert((await popup.textContent('body')).includes('Velm console manual'), 'manual shown');
  assert(popup.url().includes('/file?path='), `served by the console: ${popup.url()}`);
  await popup.close();
});

step('Ctrl+PageDown and arrow keys switch pages', async () => {
  await page.keyboard.press('Control+PageDown');
  await page.waitForFunction(() => document.querySelector('[role=tab][aria-selected=true]').textContent === 'Queue');
  await page.getByRole('tab', { name: 'Queue' }).focus();
  await page.keyboard.press('ArrowRight');
  await page.waitForFunction(() => document.querySelector('[role=tab][aria-selected=true]').textContent === 'Web');
  assert(await page.getByLabel('HTTP port:').inputValue() === '8800', 'Web page drawn');
});

step('a change enables Apply; disabled controls are greyed', async () => {
  await page.getByLabel('Enable web interface').click();
  await page.waitForFunction(() => document.querySelector('input[type=checkbox]:not(:checked)'));
  assert(await page.getByLabel('HTTP port:').isDisabled(), 'port disabled with the check box off');
  assert(await page.getByRole('button', { name: 'Apply' }).isEnabled(), 'Apply enabled after a change');
  await page.keyboard.press('Alt+E');  // accelerator of "&Enable web interface"
  await page.waitForFunction(() => !document.querySelector('input[inputmode=numeric]').disabled);
});

step('the 100000-row virtual list scrolls to the end and sorts by a column', async () => {
  await page.getByRole('tab', { name: 'Queue' }).click();
  const grid = page.locator('.page:not([hidden]) [role=grid]');
  await grid.waitFor();
  assert(await grid.getAttribute('aria-rowcount') === '100000', 'row count');
  await page.waitForFunction(() => document.querySelector('.page:not([hidden]) .lv-row:not(.loading)'));
  let rows = await visibleRows();
  assert(rows[0][0] === '1', `first row ${rows[0]}`);
  const domRows = await page.locator('.page:not([hidden]) .lv-row').count();
  assert(domRows < 60, `only visible rows exist in the page (${domRows})`);
  await grid.focus();
  await page.keyboard.press('End');
  await page.waitForFunction(() => [...document.querySelectorAll('.page:not([hidden]) .lv-row:not(.loading)')]
    .some((r) => r.firstChild.textContent === '100000'));
  const sel = await page.locator('.page:not([hidden]) .lv-row.sel').allTextContents();
  assert(sel.length === 1 && sel[0].startsWith('100000'), `last row selected: ${sel}`);
  await page.screenshot({ path: path.join(artifacts, 'list-end.png') });
  // Sort by Status: the wait overlay may flash; afterwards the rows are in status order.
  await page.getByRole('columnheader', { name: 'Status' }).click();
  await page.keyboard.press('Home');
  await page.waitForFunction(() => {
    const r = document.querySelector('.page:not([hidden]) .lv-row:not(.loading)');
    return r && r.dataset.row === '0' && r.lastChild.textContent === 'Failed';
  });
  rows = await visibleRows();
  const statuses = rows.map((r) => r[3]);
  assert(statuses.every((s) => s === 'Failed'), `sorted by status: ${statuses}`);
  assert(await page.locator('[role=columnheader][aria-sort=ascending]').textContent() === 'Status \u25B2',
         'sort arrow on Status');
  await page.getByRole('columnheader', { name: /^Status/ }).click();  // descending
  await page.waitForFunction(() => {
    const r = document.querySelector('.page:not([hidden]) .lv-row:not(.loading)');
    return r && r.lastChild.textContent === 'Waiting';
  });
  assert(await page.locator('[role=columnheader][aria-sort=descending]').textContent() === 'Status \u25BC',
         'descending arrow');
});

step('a selection of every row and a long text reach the program; refused input is shown', async () => {
  // All 100000 rows selected: the selection travels in one post far over 8 KB.
  const grid = page.locator('.page:not([hidden]) [role=grid]');
  const selected = (n) => page.waitForFunction((want) => {
    const l = [...document.querySelectorAll('.page:not([hidden]) .lbl')].find((e) => e.textContent === 'Selected:');
    return l && l.nextElementSibling.textContent === want;
  }, String(n));
  await grid.focus();
  await page.keyboard.press('Home');
  await selected(1);
  await page.keyboard.press('Shift+End');
  await selected(100000);
  assert(await page.locator('#failed').isHidden(), 'no failure shown');
  await page.getByRole('tab', { name: 'Web' }).click();
  const notes = page.getByLabel('Notes:');
  await notes.fill('x'.repeat(100000));
  await page.getByText('100000 characters').waitFor();
  assert(await page.locator('#failed').isHidden(), 'no failure shown for 100000 characters');
  // Over the console's limit (each euro sign travels as nine bytes): the page says the input
  // was not taken.
  await notes.fill('\u20ac'.repeat(500000));
  const failed = page.locator('#failed');
  await failed.waitFor({ state: 'visible' });
  const text = await failed.textContent();
  assert(/did not take your last input: The request is larger than the console accepts/.test(text), `failure text: ${text}`);
  assert(await failed.getAttribute('role') === 'alert', 'announced');
  await page.screenshot({ path: path.join(artifacts, 'input-refused.png') });
  await failed.getByRole('button', { name: 'Dismiss' }).click();
  await failed.waitFor({ state: 'hidden' });
  await notes.fill('');
  await page.getByText('0 characters').waitFor();
  await page.getByRole('tab', { name: 'Service' }).click();
});

step('a modal dialog opens over the sheet with focus where the program puts it', async () => {
  await page.getByRole('tab', { name: 'Service' }).click();
  await page.getByRole('button', { name: 'Connection settings...' }).waitFor();
  await page.keyboard.press('Alt+S');  // "Connection &settings..."
  const d = dialog('Connection Settings');
  await d.waitFor();
  await page.waitForFunction(() => document.activeElement && document.activeElement.value === 'Demo connection');
  assert(await focusedLabel() === 'Connection name:', 'focus on the name');
  // The sheet below is inert: its buttons cannot be reached.
  assert(await page.locator('.layer:not(.top) [role=tab]').first().evaluate((e) => e.closest('[inert]') !== null),
         'sheet is inert under the dialog');
  await page.screenshot({ path: path.join(artifacts, 'dialog.png') });
  // Type-ahead in the sorted list box.
  await page.getByRole('listbox', { name: 'Users:' }).focus();
  await page.keyboard.type('op');
  await page.waitForFunction(() => {
    const s = document.querySelector('[role=listbox] .lv-row.sel');
    return s && s.textContent === 'operator';
  });
  await page.getByLabel('Connection name:').focus();
});

step('a message box over the dialog; Enter answers it and focus returns', async () => {
  await page.getByLabel('Connection name:').fill('');
  await page.keyboard.press('Enter');
  const box = alert();
  await box.waitFor();
  assert((await box.textContent()).includes('Please enter a connection name.'), 'message text');
  assert(await box.getAttribute('aria-describedby') !== null, 'text describes the box');
  assert(await box.locator('.mb-icon.error').count() === 1, 'error icon');
  await page.screenshot({ path: path.join(artifacts, 'msgbox.png') });
  await page.keyboard.press('Enter');
  await box.waitFor({ state: 'detached' });
  await page.waitForFunction(() => document.activeElement && document.activeElement.id && document.activeElement.value === '');
  assert(await focusedLabel() === 'Connection name:', 'focus back on the name');
});

step('line breaks, red text, Escape on a notice, Tab order', async () => {
  await page.getByLabel('Connection name:').fill('Lab SMSC');
  await page.getByLabel('Port:', { exact: true }).fill('70000');
  await page.waitForFunction(() => [...document.querySelectorAll('.textblock.red')].length === 1);
  await page.keyboard.press('Enter');
  const box = alert();
  await box.waitFor();
  const text = await box.locator('.mb-text').innerText();
  assert(text === 'Invalid port number.\nThe port must be a number from 1 to 65535.', `two lines: ${JSON.stringify(text)}`);
  await page.keyboard.press('Escape');
  await box.waitFor({ state: 'detached' });
  await page.waitForFunction(() => document.activeElement && document.activeElement.value === '70000');
  await page.getByLabel('Port:', { exact: true }).fill('2775');
  await page.waitForFunction(() => document.querySelectorAll('.textblock.red').length === 0);
  await page.keyboard.press('Tab');
  assert(await page.evaluate(() => document.activeElement.type) === 'checkbox', 'Tab goes to the check box');
});

step('a question: Yes closes the dialog and marks the sheet changed', async () => {
  await page.keyboard.press('Alt+S');  // "Use &SSL/TLS" inside the dialog
  await page.waitForFunction(() => document.querySelector('input[type=checkbox]:checked'));
  await dialog('Connection Settings').getByRole('button', { name: 'OK' }).click();
  const box = alert();
  await box.waitFor();
  assert((await box.textContent()).includes('Use SSL/TLS for this connection?'), 'question');
  await box.getByRole('button', { name: 'Yes' }).click();
  await dialog('Connection Settings').waitFor({ state: 'detached' });
  await page.getByText('Settings of Lab SMSC saved').waitFor();
  assert(await page.getByRole('button', { name: 'Apply' }).isEnabled(), 'Apply enabled');
});

step('Escape cancels a dialog', async () => {
  await page.getByRole('button', { name: 'Connection settings...' }).click();
  await dialog('Connection Settings').waitFor();
  await page.keyboard.press('Escape');
  await dialog('Connection Settings').waitFor({ state: 'detached' });
});

step('the wait overlay shows elapsed time and progress during a long operation', async () => {
  await page.getByRole('button', { name: 'Run long operation' }).click();
  const busy = page.locator('#busy');
  await busy.waitFor({ state: 'visible' });
  await page.getByText('Connecting to 127.0.0.1:2775...').waitFor();
  await page.getByText('Step 2 of 6 done').waitFor();
  assert(/^\d+:\d\d$/.test(await page.locator('#busy-time').textContent()), 'elapsed time');
  await page.screenshot({ path: path.join(artifacts, 'wait.png') });
  await busy.waitFor({ state: 'hidden', timeout: 15000 });
  const box = alert();
  await box.waitFor();
  assert((await box.textContent()).includes('The operation is complete.'), 'done message');
  await box.getByRole('button', { name: 'OK' }).click();
  await box.waitFor({ state: 'detached' });
});

step('a second tab shows the same windows and follows typing in the first', async () => {
  const second = await page.context().newPage();
  await second.goto(demo.url);
  await second.getByRole('tab', { name: 'Service' }).waitFor();
  await page.getByRole('tab', { name: 'Web' }).click();
  await second.waitForFunction(() => document.querySelector('[role=tab][aria-selected=true]').textContent === 'Web');
  await page.getByLabel('HTTP port:').fill('8811');
  await second.waitForFunction(() => document.querySelector('input[inputmode=numeric]').value === '8811');
  await second.close();
  await page.getByRole('tab', { name: 'Service' }).click();
  await page.getByRole('button', { name: 'Run long operation' }).waitFor();
});

step('cancel with changes asks; No keeps the sheet', async () => {
  await page.getByRole('button', { name: 'Cancel' }).click();
  const box = alert();
  await box.waitFor();
  assert((await box.textContent()).includes('Exit without saving configuration changes?'), 'cancel question');
  assert(await box.locator('.mb-icon.question').count() === 1, 'question icon');
  await box.getByRole('button', { name: 'No' }).click();
  await box.waitFor({ state: 'detached' });
  await page.getByRole('tab', { name: 'Service' }).waitFor();
});

step('narrow window and dark theme stay readable', async () => {
  await page.setViewportSize({ width: 420, height: 760 });
  await page.screenshot({ path: path.join(artifacts, 'sheet-narrow.png') });
  const overflow = await page.evaluate(() => document.querySelector('.win.sheet').getBoundingClientRect().right);
  assert(overflow <= 421, `sheet fits the narrow window (${overflow})`);
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.emulateMedia({ colorScheme: 'dark' });
  await page.getByRole('button', { name: 'Ask a question' }).click();
  await alert().waitFor();
  await page.screenshot({ path: path.join(artifacts, 'msgbox-dark.png') });
  await alert().getByRole('button', { name: 'Cancel' }).click();
  await page.getByText('Answer: Cancel').waitFor();
  await page.emulateMedia({ colorScheme: 'light' });
});

step('the client reconnects and redraws after the program restarts', async () => {
  const addr = /^http:\/\/([^/]+)\//.exec(demo.url)[1];
  const token = /token=([0-9a-f]{32})/.exec(newestAddress(demo))[1];
  const before = await sheetId();
  demo.proc.kill('SIGKILL');
  await exited(demo.proc);
  await page.locator('#conn').waitFor({ state: 'visible' });
  // Started again with the same session secret, as a re-launch passes it on: the tab needs no
  // new sign-in.
  demo = await startDemo({ VELMSMS_CONSOLE_ADDR: addr, VELMSMS_CONSOLE_TOKEN: token,
                           VELMSMS_CONSOLE_SESSION: session, DEMO_HELP: manual });
  assert(demo.url.includes(addr), `same address after restart: ${demo.url}`);
  await page.locator('#conn').waitFor({ state: 'hidden', timeout: 15000 });
  await newCopyShown(before);
  await page.getByRole('tab', { name: 'Service' }).waitFor();
  await page.getByText('Running', { exact: true }).waitFor();  // the new copy's own state
  assert(await page.getByRole('button', { name: 'Apply' }).isDisabled(), 'fresh state after restart');
});

step('the program re-launches itself and the tab follows', async () => {
  const before = demo.proc;
  const shown = await sheetId();
  await page.keyboard.press('Alt+R');  // "&Re-launch" execs a fresh copy with the same address
  await exited(before);
  await newCopyShown(shown);
  await page.getByRole('tab', { name: 'Service' }).waitFor();
  await page.getByRole('button', { name: 'Run long operation' }).waitFor();
  // Close the re-launched copy through the sheet.
  await page.getByRole('button', { name: 'Cancel' }).click();
  await page.getByText('The console has closed.').waitFor({ timeout: 15000 });
  await page.waitForTimeout(1500);  // the program has ended by now: no reconnecting banner
  assert(await page.locator('#conn').isHidden(), 'a deliberate close is not a lost connection');
  assert(await page.locator('#busy').isHidden(), 'no wait overlay after the close');
});

step('the printed address signs in once; each sign-in prints a fresh one for another browser', async () => {
  const d = await startDemo({ VELMSMS_CONSOLE_ADDR: '127.0.0.1:0', VELMSMS_CONSOLE_TOKEN: '',
                              VELMSMS_CONSOLE_SESSION: '' });
  const ctx = await browser.newContext();
  const p = await ctx.newPage();
  const bare = await p.goto(d.url.replace(/\?token=.*/, ''));
  assert(bare.status() === 403, `no token: ${bare.status()}`);
  const wrong = await p.goto(d.url.replace(/token=.*/, 'token=00000000000000000000000000000000'));
  assert(wrong.status() === 403, `wrong token: ${wrong.status()}`);
  const good = await p.goto(d.url);
  assert(good.status() === 200, `sign-in: ${good.status()}`);
  await p.getByRole('tab', { name: 'Service' }).waitFor();
  assert(new URL(p.url()).search === '', `the token leaves the address bar: ${p.url()}`);
  assert(await p.getByRole('button', { name: 'Help' }).isHidden(), 'no Help without a manual');
  const port = new URL(d.url).port;
  const cookies = await ctx.cookies();
  assert(cookies.length === 1 && cookies[0].name === `velm_session_${port}` && cookies[0].httpOnly,
         `one session cookie named after the port: ${JSON.stringify(cookies.map((c) => c.name))}`);
  assert(!cookies[0].value.includes(new URL(d.url).searchParams.get('token')), 'the cookie is not the token');
  // Another browser: the used address is refused; the fresh one printed for it works once.
  const other = await browser.newContext();
  const q = await other.newPage();
  const reused = await q.goto(d.url);
  assert(reused.status() === 403, `used address refused: ${reused.status()}`);
  for (let i = 0; i < 50 && newestAddress(d) === d.url; i++) await sleep(100);
  const fresh = newestAddress(d);
  assert(fresh && fresh !== d.url, `a fresh address printed: ${d.output()}`);
  await q.goto(fresh);
  await q.getByRole('tab', { name: 'Service' }).waitFor();
  await other.close();
  // Closed through the sheet, the program ends cleanly (under the sanitizers: no leaks).
  await p.getByRole('button', { name: 'Cancel' }).click();
  const code = await exited(d.proc);
  assert(code === 0, `exit code ${code}`);
  assert(/Sheet closed with Cancel/.test(d.output()), 'closed with Cancel');
  await ctx.close();
});

step('the start page a browser is given leads to the console once', async () => {
  // A stand-in xdg-open records what the browser would be given; Chromium then opens it.
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'velm-open-'));
  let d;
  try {
    const runtime = path.join(dir, 'run');
    fs.mkdirSync(runtime, { mode: 0o700 });
    const record = path.join(dir, 'opened');
    fs.writeFileSync(path.join(dir, 'xdg-open'), `#!/bin/sh\necho "$1" > ${record}\n`, { mode: 0o700 });
    d = await startDemo({ VELMSMS_CONSOLE_ADDR: '127.0.0.1:0', VELMSMS_CONSOLE_TOKEN: '',
                          VELMSMS_CONSOLE_SESSION: '', VELMSMS_NO_BROWSER: null, DISPLAY: ':99',
                          XDG_RUNTIME_DIR: runtime, PATH: `${dir}:${process.env.PATH}` });
    for (let i = 0; i < 100 && !fs.existsSync(record); i++) await sleep(50);
    const given = fs.readFileSync(record, 'utf8').trim();
    assert(given.startsWith(runtime) && !given.includes('token'), `a private file, not the address: ${given}`);
    assert((fs.statSync(given).mode & 0o777) === 0o600, 'readable by the user only');
    const ctx = await browser.newContext();
    const p = await ctx.newPage();
    await p.goto(`file://${given}`);
    await p.getByRole('tab', { name: 'Service' }).waitFor();
    assert(new URL(p.url()).origin === new URL(d.url).origin && new URL(p.url()).search === '', `signed in: ${p.url()}`);
    assert(!fs.existsSync(given), 'the start page is removed once used');
    await ctx.close();
  } finally {
    if (d) { d.proc.kill('SIGKILL'); await exited(d.proc); }
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

step('two consoles on two ports keep their own sessions in one browser', async () => {
  const a = await startDemo({ VELMSMS_CONSOLE_ADDR: '127.0.0.1:0', VELMSMS_CONSOLE_TOKEN: '', VELMSMS_CONSOLE_SESSION: '' });
  const b = await startDemo({ VELMSMS_CONSOLE_ADDR: '127.0.0.1:0', VELMSMS_CONSOLE_TOKEN: '', VELMSMS_CONSOLE_SESSION: '' });
  const ctx = await browser.newContext();
  const pa = await ctx.newPage();
  await pa.goto(a.url);
  await pa.getByRole('tab', { name: 'Service' }).waitFor();
  const pb = await ctx.newPage();
  await pb.goto(b.url);
  await pb.getByRole('tab', { name: 'Service' }).waitFor();
  // Signing in to the second left the first one's session alone.
  const again = await pa.reload();
  assert(again.status() === 200, `first console after the second sign-in: ${again.status()}`);
  await pa.getByRole('tab', { name: 'Web' }).click();
  await pa.waitForFunction(() => document.querySelector('[role=tab][aria-selected=true]').textContent === 'Web');
  assert(await pa.locator('#failed').isHidden(), 'input reaches the first console');
  const names = (await ctx.cookies()).map((c) => c.name).sort();
  const ports = [new URL(a.url).port, new URL(b.url).port].sort();
  expectEqual(names, ports.map((x) => `velm_session_${x}`).sort(), 'a cookie per port');
  await ctx.close();
  for (const d of [a, b]) { d.proc.kill('SIGKILL'); await exited(d.proc); }
});

(async () => {
  let failed = 0;
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'velm-e2e-'));
  try {
    manual = path.join(dataDir, 'manual.txt');
    fs.writeFileSync(manual, 'Velm console manual\n');
    demo = await startDemo({ VELMSMS_CONSOLE_ADDR: '127.0.0.1:0', VELMSMS_CONSOLE_TOKEN: '',
                             VELMSMS_CONSOLE_SESSION: session, DEMO_HELP: manual });
    browser = await chromium.launch({
      executablePath: '/usr/bin/chromium',
      args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
             '--disable-background-networking', '--disable-component-update', '--disable-sync'],
      // Playwright gives every launch a fresh, temporary profile of its own.
    });
    const ctx = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    page = await ctx.newPage();
    page.setDefaultTimeout(10000);
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    page.on('console', (m) => { if (m.type() === 'error' && !/net::|Failed to load resource/.test(m.text())) errors.push(m.text()); });
    await page.goto(demo.url);
    for (const s of steps) {
      const t0 = Date.now();
      try {
        await s.fn();
        console.log(`ok   ${s.name} (${Date.now() - t0} ms)`);
      } catch (e) {
        failed++;
        console.log(`FAIL ${s.name}: ${e.message}`);
        await page.screenshot({ path: path.join(artifacts, `failed-${steps.indexOf(s)}.png`) }).catch(() => {});
        break;  // later steps build on earlier ones
      }
    }
    if (errors.length) { failed++; console.log(`FAIL script errors in the page: ${errors.join('; ')}`); }
  } catch (e) {
    failed++;
    console.log(`FAIL setup: ${e.stack}`);
  } finally {
    if (browser) await browser.close().catch(() => {});
    for (const pid of pids) { try { process.kill(pid, 'SIGKILL'); } catch (e) { /* already gone */ } }
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
  console.log(failed ? `${failed} failed` : `all ${steps.length} steps passed`);
  process.exit(failed ? 1 : 0);
})();

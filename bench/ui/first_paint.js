// Start of the console to the first sheet drawn in the browser: Chromium is started first (a
// user's browser is already running), then the demo program is spawned and the clock runs
// until the sheet's tabs are visible in the page. Beside it: the same page load of a static
// file served by python3's http.server, the plain tool. Prints the median of N runs.
// Usage: node bench/ui/first_paint.js [path of velm-ui-demo] [runs]; the demo defaults to the
// one in $VELM_BIN_DIR (scripts/bench.sh sets it).
'use strict';
const path = require('path');
const { chromium } = require(path.join(__dirname, '../../tests/e2e/node_modules/playwright-core'));
const { spawn } = require('child_process');
const fs = require('fs');
const os = require('os');

const demoPath = process.argv[2] || path.join(process.env.VELM_BIN_DIR || '', 'velm-ui-demo');
if (!fs.existsSync(demoPath)) {
  console.error(`no demo program at ${demoPath}`);
  process.exit(2);
}

const runs = Number(process.argv[3] || 10);

function start(cmd, args, env, pattern) {
  return new Promise((resolve, reject) => {
    const proc = spawn(cmd, args, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    const onData = (d) => {
      out += d;
      const m = pattern.exec(out);
      if (m) resolve({ proc, url: m[1] });
    };
    proc.stdout.on('data', onData);
    proc.stderr.on('data', onData);
    proc.on('exit', (c) => reject(new Error(`exited ${c}: ${out}`)));
  });
}

const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];

(async () => {
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync'] });
  const page = await browser.newPage();
  const console_ = [];
  for (let i = 0; i < runs; i++) {
    const t0 = performance.now();
    const d = await start(demoPath, [], { VELMSMS_CONSOLE_ADDR: '127.0.0.1:0', VELMSMS_CONSOLE_TOKEN: '', VELMSMS_CONSOLE_SESSION: '', VELMSMS_NO_BROWSER: '1' },
                          /Console: (\S+)/);
    await page.goto(d.url);
    await page.getByRole('tab', { name: 'Service' }).waitFor();
    console_.push(performance.now() - t0);
    d.proc.kill('SIGKILL');
  }
  // The browser's own share: loading the page of a console that is already running.
  const warm = [];
  {
    const d = await start(demoPath, [], { VELMSMS_CONSOLE_ADDR: '127.0.0.1:0', VELMSMS_CONSOLE_TOKEN: '', VELMSMS_CONSOLE_SESSION: '', VELMSMS_NO_BROWSER: '1' },
                          /Console: (\S+)/);
    for (let i = 0; i < runs; i++) {
      const t0 = performance.now();
      await page.goto(d.url);
      await page.getByRole('tab', { name: 'Service' }).waitFor();
      warm.push(performance.now() - t0);
    }
    d.proc.kill('SIGKILL');
  }
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'velm-static-'));
  fs.writeFileSync(path.join(dir, 'index.html'), '<!doctype html><title>t</title><div role="tablist"><button role="tab">Service</button></div>');
  const plain = [];
  for (let i = 0; i < runs; i++) {
    const t0 = performance.now();
    const s = await start('python3', ['-u', '-m', 'http.server', '--bind', '127.0.0.1', '--directory', dir, '0'], {},
                          /port (\d+)/);
    await page.goto(`http://127.0.0.1:${s.url}/index.html`);
    await page.getByRole('tab', { name: 'Service' }).waitFor();
    plain.push(performance.now() - t0);
    s.proc.kill('SIGKILL');
  }
  // The browser's own share for a trivial page: a static file from a server already running.
  const plainWarm = [];
  {
    const s = await start('python3', ['-u', '-m', 'http.server', '--bind', '127.0.0.1', '--directory', dir, '0'], {},
                          /port (\d+)/);
    for (let i = 0; i < runs; i++) {
      const t0 = performance.now();
      await page.goto(`http://127.0.0.1:${s.url}/index.html`);
      await page.getByRole('tab', { name: 'Service' }).waitFor();
      plainWarm.push(performance.now() - t0);
    }
    s.proc.kill('SIGKILL');
  }
  fs.rmSync(dir, { recursive: true, force: true });
  await browser.close();
  console.log(`console start to first sheet drawn: median ${median(console_).toFixed(1)} ms over ${runs} runs`);
  console.log(`page load of a console already running: median ${median(warm).toFixed(1)} ms`);
  console.log(`python3 http.server start to a static page drawn: median ${median(plain).toFixed(1)} ms`);
  console.log(`page load of a static page from a running python3 http.server: median ${median(plainWarm).toFixed(1)} ms`);
})();

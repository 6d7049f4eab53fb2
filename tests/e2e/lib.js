// Helpers shared by the browser tests: Chromium as these machines run it, checks, INI reading
// and the program-owned check boxes.
'use strict';
const { spawn, spawnSync } = require('child_process');
const path = require('path');

const { chromium } = require(path.join(__dirname, 'node_modules/playwright-core'));

// Debian's Chromium, headless, with nothing reaching out to the network.
function launchChromium() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
}

function fail(msg) {
  throw new Error(msg);
}

function expectEqual(actual, expected, what) {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  if (a !== e) fail(`${what}: expected ${e}, got ${a}`);
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The keys of one section of an INI text, in file order.
function sectionLines(text, section) {
  const out = [];
  let inside = false;
  for (const raw of text.split(/\r?\n/)) {
    const line = raw.trim();
    if (line.startsWith('[')) {
      inside = line.slice(1, line.lastIndexOf(']')).toLowerCase() === section.toLowerCase();
      continue;
    }
    if (inside && line) out.push(line);
  }
  return out;
}

// The program owns the state of a check box or radio button: click, then wait until its
// answer shows.
async function tick(box) {
  await box.click();
  for (let i = 0; i < 100 && !(await box.isChecked()); i++) await sleep(50);
  if (!(await box.isChecked())) fail('check box did not become ticked');
}

// Starts a child (a console, a test peer) and resolves with { child, out, match } once a line
// of its output matches re; rejects when it exits or stays silent for 15 seconds.
function startChild(argv, env, re, what) {
  return new Promise((resolve, reject) => {
    const child = spawn(argv[0], argv.slice(1), { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
    const state = { child, out: '', match: null };
    const timer = setTimeout(() => reject(new Error(`${what} did not start; output: ${state.out}`)), 15000);
    child.stdout.on('data', (d) => {
      state.out += d;
      if (!state.match) {
        const m = state.out.match(re);
        if (m) {
          state.match = m;
          clearTimeout(timer);
          resolve(state);
        }
      }
    });
    child.stderr.on('data', (d) => process.stderr.write(d));
    child.on('exit', (code) => {
      if (!state.match) reject(new Error(`${what} exited with ${code}: ${state.out}`));
    });
  });
}

// The console on a data directory of the test's own: its environment (the supervisor service
// backend, no browser of its own), a command-line action such as installing the gateway
// service, and a running console resolved with the address it printed (opening it signs the
// browser in).
function consoleEnv(dataDir) {
  return {
    ...process.env,
    VELMSMS_DATA_DIR: dataDir,
    VELMSMS_PRIVATE_DIR: dataDir,
    VELMSMS_LOG_DIR: dataDir,
    VELMSMS_SERVICE_BACKEND: 'supervisor',
    VELMSMS_NO_BROWSER: '1',
  };
}

function consoleAction(program, dataDir, ...args) {
  const r = spawnSync(program, args, { env: consoleEnv(dataDir), encoding: 'utf8', timeout: 60000 });
  if (r.status !== 0) fail(`${args.join(' ')} exited with ${r.status}: ${r.stdout}${r.stderr}`);
}

async function startConsole(program, dataDir) {
  const port = 20000 + Math.floor(Math.random() * 20000);
  const state = await startChild([program], { ...consoleEnv(dataDir), VELMSMS_CONSOLE_ADDR: `127.0.0.1:${port}` },
    /(https?:\/\/\S+)/, 'console');
  return { child: state.child, url: state.match[1] };
}

// Runs a single-scenario test and prints the closing line CTest's log shows.
function runTest(main) {
  main().then(() => console.log('1 passed, 0 failed'), (e) => {
    console.error(e.stack || String(e));
    console.log('0 passed, 1 failed');
    process.exit(1);
  });
}

module.exports = {
  launchChromium, fail, expectEqual, sleep, sectionLines, tick, startChild, runTest, consoleEnv, consoleAction,
  startConsole,
};

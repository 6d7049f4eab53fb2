// Browser test of adding a GSM modem: Debian's Chromium, driven by playwright-core, against the
// console (velmsms-config) with the AT modem peer linked as COM3 (a SIM that wants its PIN, and
// answers slow enough to watch). Add, the type chooser, "Add Modem" with COM3: and the PIN,
// "Test and Add Modem": the AT dialogue shows live under the wait overlay (screenshot), the
// test passes, the "Modem Connection" dialog follows, and the modem is on the SMSC page and in
// SMSGW.INI with its PIN.
//
// Usage: node add_modem.e2e.js <velmsms-config> <source dir> <artifact dir>
'use strict';
const { spawn } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const readline = require('readline');

const [program, sourceDir, artifactDir] = process.argv.slice(2);
const { launchChromium, fail, expectEqual, sleep, sectionLines, tick, runTest } = require(
  path.join(sourceDir, 'tests/e2e/lib.js'));

// The AT modem peer, its terminal side linked at `link`; resolves once it is ready.
function startModem(link, script) {
  return new Promise((resolve, reject) => {
    const child = spawn('python3', [path.join(sourceDir, 'tests/peers/at_modem.py'), '--link', link,
      '--script', JSON.stringify(script), '--lifetime', '170'], { stdio: ['ignore', 'pipe', 'inherit'] });
    const lines = [];
    const timer = setTimeout(() => reject(new Error('the modem peer did not start')), 15000);
    readline.createInterface({ input: child.stdout }).on('line', (line) => {
      lines.push(line);
      if (line.startsWith('READY ')) {
        clearTimeout(timer);
        resolve({ child, lines });
      }
    });
    child.on('exit', (code) => reject(new Error(`the modem peer exited with ${code}`)));
  });
}

function startConsole(env) {
  return new Promise((resolve, reject) => {
    const port = 20000 + Math.floor(Math.random() * 20000);
    const child = spawn(program, [], {
      env: { ...env, VELMSMS_CONSOLE_ADDR: `127.0.0.1:${port}` },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let out = '';
    const timer = setTimeout(() => reject(new Error(`no console URL; output: ${out}`)), 15000);
    child.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/(https?:\/\/\S+)/);
      if (m) {
        clearTimeout(timer);
        resolve({ child, url: m[1] });
      }
    });
    child.stderr.on('data', (d) => process.stderr.write(d));
    child.on('exit', (code) => reject(new Error(`console exited with ${code}: ${out}`)));
  });
}

// Clicks OK on the message box with this text once it shows.
async function acknowledge(page, text) {
  const box = page.getByRole('alertdialog').filter({ hasText: text });
  await box.waitFor({ timeout: 60000 });
  await box.getByRole('button', { name: 'OK' }).click();
  await box.waitFor({ state: 'detached' });
}

async function main() {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'velm-modem-e2e-'));
  fs.writeFileSync(path.join(dataDir, 'SMSGW.INI'), '[SMSGW]\n');
  fs.writeFileSync(path.join(dataDir, 'MMSC.INI'), '');
  fs.mkdirSync(path.join(dataDir, 'COM'));
  const lockDir = path.join(dataDir, 'lock');
  fs.mkdirSync(lockDir);
  fs.mkdirSync(artifactDir, { recursive: true });

  const modem = await startModem(path.join(dataDir, 'COM', 'COM3'),
    { sim: 'pin', delays: { '+CSMS': 1500, '+CMGF': 1500 } });
  const { child, url } = await startConsole({
    ...process.env,
    VELMSMS_DATA_DIR: dataDir,
    VELMSMS_PRIVATE_DIR: dataDir,
    VELMSMS_LOG_DIR: dataDir,
    VELMSMS_LOCK_DIR: lockDir,
    VELMSMS_SERVICE_BACKEND: 'supervisor',
    VELMSMS_NO_BROWSER: '1',
  });
  const browser = await launchChromium();
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  try {
    page.setDefaultTimeout(15000);
    await page.goto(url);
    await page.getByRole('tab', { name: 'SMSC' }).click();
    const panel = page.getByRole('tabpanel');
    await panel.getByRole('button', { name: 'Add' }).click();

    const chooser = page.getByRole('dialog', { name: 'SMSC Connection Type' });
    await tick(chooser.getByRole('radio', { name: 'GSM Modem (USB or COM Port)' }));
    await chooser.getByRole('button', { name: 'OK' }).click();

    const add = page.getByRole('dialog', { name: 'Add Modem' });
    await add.waitFor();
    await add.getByLabel('Select Available Modem:').selectOption({ label: 'COM3:' });
    await add.getByLabel('Modem PIN:').fill('1234');
    await add.getByRole('button', { name: 'Test and Add Modem' }).click();
    await acknowledge(page, 'Initialised modem at 115200 bps');

    // The dialogue as it happens, under the wait overlay.
    const lines = page.locator('#busy-lines');
    await page.locator('#busy').waitFor({ state: 'visible' });
    await page.waitForFunction(
      () => document.getElementById('busy-lines').textContent.includes('>> AT+CSMS=0'), null,
      { timeout: 20000 });
    await page.screenshot({ path: path.join(artifactDir, 'modem-test-live.png') });
    const shown = await lines.textContent();
    for (const line of ['>> AT+CPIN?', '<< +CPIN: SIM PIN', '>> AT+CPIN="****"', '>> ATE0V1', '<< OK'])
      if (!shown.split('\n').includes(line)) fail(`overlay lacks ${line}: ${shown}`);
    if (shown.includes('1234')) fail(`the PIN shows under the overlay: ${shown}`);

    await acknowledge(page, 'Modem successfully tested!');
    const props = page.getByRole('dialog', { name: 'Modem Connection' });
    await props.waitFor();
    expectEqual(await props.getByLabel('Modem PIN:').inputValue(), '1234', 'PIN carried to the connection');
    await props.getByRole('button', { name: 'OK' }).click();
    await props.waitFor({ state: 'detached' });
    await panel.getByRole('option', { name: /COM3:/ }).waitFor();
    await page.screenshot({ path: path.join(artifactDir, 'modem-added.png') });

    // The page applied at once.
    let ini = '';
    for (let i = 0; i < 100; i++) {
      ini = fs.readFileSync(path.join(dataDir, 'SMSGW.INI'), 'utf8');
      if (sectionLines(ini, 'Modem - COM3:').length) break;
      await sleep(100);
    }
    expectEqual(sectionLines(ini, 'SMSGW').filter((l) => l.startsWith('Modem')), ['Modem1=COM3:'], 'connection list');
    if (!sectionLines(ini, 'Modem - COM3:').includes('PIN=1234')) fail(`no PIN stored: ${ini}`);
    // The port and its lock were given back; nothing was sent to the network.
    expectEqual(fs.readdirSync(lockDir), [], 'lock files left');
    if (modem.lines.some((l) => l.includes('"submitted"'))) fail('a message was sent');
  } finally {
    await browser.close();
    child.kill('SIGTERM');
    modem.child.kill('SIGTERM');
  }
  fs.rmSync(dataDir, { recursive: true, force: true });
}

runTest(main);

// Browser test of an IP modem: Debian's Chromium, driven by playwright-core, against the real
// console (velmsms-config) with "IPModem - 127.0.0.1:<port>" defined, ser2net listening there
// with Telnet and RFC 2217 in front of the AT modem peer (which answers slowly enough to watch).
// Test on the SMSC page: the Telnet negotiation by option name, then the AT dialogue, stand
// under the wait overlay (screenshot); the test passes; the modem received the test's commands
// and sent nothing; SMSGW.INI is as it was.
//
// Usage: node ipmodem.e2e.js <velmsms-config> <source dir> <artifact dir>
'use strict';
const { spawn } = require('child_process');
const fs = require('fs');
const net = require('net');
const os = require('os');
const path = require('path');

const [program, sourceDir, artifactDir] = process.argv.slice(2);
const { launchChromium, fail, expectEqual, sleep, startChild, startConsole, runTest } = require(
  path.join(sourceDir, 'tests/e2e/lib.js'));

// A port on 127.0.0.1 that was free a moment ago.
function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Resolves once something listens on 127.0.0.1:port, without connecting to it (a connection
// would make ser2net open the modem before the test does).
async function waitForListener(port) {
  const local = `0100007F:${port.toString(16).toUpperCase().padStart(4, '0')}`;
  for (let i = 0; i < 200; i++) {
    const tcp = fs.readFileSync('/proc/net/tcp', 'utf8');
    if (tcp.split('\n').some((l) => l.includes(local) && l.includes(' 0A '))) return;
    await sleep(50);
  }
  fail(`nothing listens on port ${port}`);
}

// Waits until the overlay's lines hold every text, in order; returns them.
async function overlayShows(page, texts) {
  const lines = page.locator('#busy-lines');
  let shown = '';
  for (let i = 0; i < 600; i++) {
    shown = (await lines.textContent()) || '';
    let at = 0;
    const inOrder = texts.every((t) => {
      const found = shown.indexOf(t, at);
      if (found < 0) return false;
      at = found + t.length;
      return true;
    });
    if (inOrder) return shown;
    await sleep(50);
  }
  fail(`overlay lines never showed ${JSON.stringify(texts)}: ${shown}`);
}

async function main() {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'velm-ipmodem-e2e-'));
  fs.mkdirSync(artifactDir, { recursive: true });
  const children = [];
  const browser = await launchChromium();
  let page = null;
  try {
    // The modem holds each answer of the SMS commands back, so the overlay can be read.
    const modem = await startChild(['python3', path.join(sourceDir, 'tests/peers/at_modem.py'), '--link',
      path.join(dataDir, 'modem'), '--script', JSON.stringify({ delays: { '+CSMS': 1500, '+CMGF': 1500, '+CMGS': 1500 } }),
      '--lifetime', '170'], {}, /READY (\S+)/, 'the modem peer');
    children.push(modem.child);
    const port = await freePort();
    const config = path.join(dataDir, 'ser2net.yaml');
    fs.writeFileSync(config, 'connection: &modem\n' +
      `  accepter: telnet(rfc2217),tcp,127.0.0.1,${port}\n` +
      `  connector: serialdev,${modem.match[1]},115200n81,local\n`);
    children.push(spawn('timeout', ['170', 'ser2net', '-n', '-u', '-c', config, '-P', path.join(dataDir, 'ser2net.pid')],
      { stdio: ['ignore', 'ignore', 'inherit'] }));
    await waitForListener(port);

    const name = `IPModem - 127.0.0.1:${port}`;
    const ini = path.join(dataDir, 'SMSGW.INI');
    const iniText = `[SMSGW]\nModem1=${name}\n\n[${name}]\nRouteName=Rack modem\n`;
    fs.writeFileSync(ini, iniText);
    fs.writeFileSync(path.join(dataDir, 'MMSC.INI'), '');

    const con = await startConsole(program, dataDir);
    children.push(con.child);
    page = await browser.newPage({ viewport: { width: 1280, height: 1000 } });
    page.setDefaultTimeout(15000);
    await page.goto(con.url);
    await page.getByRole('tab', { name: 'SMSC' }).click();
    const panel = page.getByRole('tabpanel');
    await panel.getByRole('option', { name: `Rack modem (${name})` }).click();
    await panel.getByRole('button', { name: 'Test' }).click();

    // Connect, then ser2net's offers answered by name, then the modem check and the test's
    // commands; the screenshot is taken while the modem holds its answer to AT+CMGF=0 back.
    await page.locator('#busy').waitFor({ state: 'visible' });
    const shown = await overlayShows(page, [
      `Connecting to 127.0.0.1:${port}`, '<< WILL SUPPRESS-GO-AHEAD', '>> DO SUPPRESS-GO-AHEAD',
      '<< DO COM-PORT-OPTION', '>> WONT COM-PORT-OPTION', '>> ATE1', '<< OK', '>> AT+CSMS=0',
      '>> AT+CMGF=0']);
    for (const t of ['<< WILL ECHO', '>> DONT ECHO', '<< WILL BINARY', '>> DO BINARY']) {
      if (!shown.includes(t)) fail(`overlay lines lack ${t}: ${shown}`);
    }
    // The transcript is longer than the overlay and follows its newest line by itself.
    const view = await page.locator('#busy-lines').evaluate(
      (e) => ({ top: e.scrollTop, client: e.clientHeight, height: e.scrollHeight }));
    if (view.height <= view.client) fail(`the transcript should overflow the overlay: ${JSON.stringify(view)}`);
    if (view.height - view.top - view.client > 8) fail(`the overlay does not show its newest line: ${JSON.stringify(view)}`);
    await page.screenshot({ path: path.join(artifactDir, 'ipmodem-test-at-dialogue.png') });
    // Scrolled up by the user, it stays where the user put it while lines arrive.
    await page.locator('#busy-lines').evaluate((e) => { e.scrollTop = 0; });
    await overlayShows(page, ['>> AT+CMGS=86']);
    if (await page.locator('#busy-lines').evaluate((e) => e.scrollTop) !== 0) fail('the overlay scrolled away from where the user put it');
    await page.screenshot({ path: path.join(artifactDir, 'ipmodem-test-waiting.png') });

    const box = page.getByRole('alertdialog');
    await box.getByText('Modem successfully tested!').waitFor({ timeout: 60000 });
    await page.screenshot({ path: path.join(artifactDir, 'ipmodem-test-passed.png') });
    await box.getByRole('button', { name: 'OK' }).click();
    await box.waitFor({ state: 'detached' });

    // The modem got the whole test through ser2net, and no message went out.
    await sleep(300);
    const commands = modem.out.split('\n').filter((l) => l.startsWith('{"cmd"')).map((l) => JSON.parse(l).cmd);
    expectEqual(commands.filter((c) => ['ATE1', 'AT+CSMS=0', 'AT+CMGF=0', 'AT+CMGS=86'].includes(c)),
      ['ATE1', 'AT+CSMS=0', 'AT+CMGF=0', 'AT+CMGS=86'], 'commands the modem received');
    if (!modem.out.includes('"esc": true')) fail(`the submission was not abandoned: ${modem.out}`);
    if (modem.out.includes('"submitted"')) fail('a message was sent');
    expectEqual(fs.readFileSync(ini, 'utf8'), iniText, 'SMSGW.INI after the test');
  } catch (e) {
    if (page) await page.screenshot({ path: path.join(artifactDir, 'failure.png') }).catch(() => {});
    throw e;
  } finally {
    await browser.close();
    for (const c of children) c.kill('SIGTERM');
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
}

runTest(main);

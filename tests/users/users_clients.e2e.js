// Browser test of the SMS Users page and the SMPP Client Connections dialog: Debian's Chromium,
// driven by playwright-core, against the console (velmsms-config) with the stand-in gateway
// service installed and running its SMPP server (as root; without root the test says so and
// stops after the users page).
//
// The account "bob" is added on the SMS Users page with SMPP login. Two real SMPP clients (the
// npm smpp package) bind as bob, one as transceiver and one as transmitter; the clients dialog,
// opened from the Service page, lists "2 connections" with their origin within 5 seconds.
// "Suspend User" ends both sessions within 60 seconds, and a new bind is refused. Screenshots go
// to the artifact folder.
//
// Usage: node users_clients.e2e.js <velmsms-config> <source dir> <artifact dir>
'use strict';
const fs = require('fs');
const net = require('net');
const os = require('os');
const path = require('path');

const [program, sourceDir, artifactDir] = process.argv.slice(2);
const { launchChromium, fail, expectEqual, tick, startChild, runTest, consoleAction, startConsole } = require(
  path.join(sourceDir, 'tests/e2e/lib.js'));

function freePort() {
  return new Promise((resolve) => {
    const srv = net.createServer();
    srv.listen(0, '127.0.0.1', () => { const { port } = srv.address(); srv.close(() => resolve(port)); });
  });
}

// A real SMPP client bound (or refused) as bob; resolves with the child, its bind status and a
// promise of its end.
async function bindAs(port, bind, password = 'pw') {
  const state = await startChild(
    ['node', path.join(sourceDir, 'tests/users/smpp_client.js'), '--port', String(port), '--user', 'bob',
     '--password', password, '--bind', bind, '--lifetime', '150'],
    {}, /BOUND (\d+)/, `SMPP client (${bind})`);
  const ended = new Promise((resolve) => {
    if (state.child.exitCode !== null) resolve(state.out);
    state.child.on('exit', () => resolve(state.out));
  });
  return { child: state.child, status: Number(state.match[1]), ended, state };
}

// Resolves when the promise does within ms, else fails naming what did not happen.
function within(promise, ms, what) {
  let timer;
  return Promise.race([
    promise.finally(() => clearTimeout(timer)),
    new Promise((_, reject) => { timer = setTimeout(() => reject(new Error(`${what} not within ${ms} ms`)), ms); }),
  ]);
}

async function main() {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'velm-users-e2e-'));
  fs.mkdirSync(artifactDir, { recursive: true });
  const smppPort = await freePort();
  fs.writeFileSync(path.join(dataDir, 'SMSGW.INI'), [
    '[SMSGW]', 'Modem1=COM1:', 'IPAddress=127.0.0.1', `WebPort=${await freePort()}`, `SMPPPort=${smppPort}`,
    '[Modem - COM1:]', 'RouteName=Primary', '',
  ].join('\n'));
  fs.writeFileSync(path.join(dataDir, 'MMSC.INI'), '');

  const root = process.getuid() === 0;
  if (root) consoleAction(program, dataDir, '/INSTALLSMSSERVICE', '/QUIET');
  const { child, url } = await startConsole(program, dataDir);
  const browser = await launchChromium();
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  const clients = [];
  try {
    page.setDefaultTimeout(10000);
    await page.goto(url);

    // The account, added on the SMS Users page.
    await page.getByRole('tab', { name: 'SMS Users' }).click();
    const users = page.getByRole('tabpanel');
    await users.getByRole('button', { name: 'Add' }).click();
    const editor = page.getByRole('dialog', { name: 'Edit User' });
    await editor.getByLabel('User Name:').fill('bob');
    await editor.getByLabel('Password:').fill('pw');
    await editor.getByLabel('Full Name:').fill('Bob Jones');
    await tick(editor.getByRole('checkbox', { name: 'Enable SMPP Login for this user' }));
    await page.screenshot({ path: path.join(artifactDir, 'edit-user.png') });
    await editor.getByRole('button', { name: 'OK' }).click();
    await editor.waitFor({ state: 'detached' });
    await users.getByRole('row', { name: /bob.*Bob Jones/ }).waitFor();
    await page.screenshot({ path: path.join(artifactDir, 'users-page.png') });
    if (!root) {
      console.log('not root: the gateway service cannot be installed, SMPP clients not checked');
      return;
    }

    // Two real clients bind as bob.
    for (const bind of ['transceiver', 'transmitter']) {
      const c = await bindAs(smppPort, bind);
      clients.push(c);
      expectEqual(c.status, 0, `${bind} bind status`);
    }
    const bound = Date.now();

    // The clients dialog from the Service page lists them within 5 seconds.
    await page.getByRole('tab', { name: 'Service' }).click();
    const service = page.getByRole('tabpanel');
    const view = service.getByRole('button', { name: 'View', exact: true }).nth(1);
    for (let i = 0; i < 100 && !(await view.isEnabled()); i++) await page.waitForTimeout(50);
    await view.click();
    const dialog = page.getByRole('dialog', { name: 'SMPP Client Connections' });
    const line = dialog.getByRole('option', { name: /bob\s+2 connections/ });
    await line.waitFor({ timeout: Math.max(1000, 5000 - (Date.now() - bound)) });
    await line.click();
    const details = dialog.getByRole('textbox');
    for (let i = 0; i < 100 && !(await details.inputValue()).includes('Connections:'); i++) await page.waitForTimeout(50);
    const text = (await details.inputValue()).replace(/\r/g, '');
    if (!text.includes('Connections:\n127.0.0.1 - 1 transceiver, 1 sender\n')) fail(`details: ${JSON.stringify(text)}`);
    await page.screenshot({ path: path.join(artifactDir, 'smpp-clients.png') });

    // Suspend: both sessions end within 60 seconds and a new bind is refused.
    await dialog.getByRole('button', { name: 'Suspend User' }).click();
    const box = page.getByRole('alertdialog');
    await box.getByText(/SMPP access disabled for account\./).waitFor();
    await page.screenshot({ path: path.join(artifactDir, 'suspended.png') });
    await box.getByRole('button', { name: 'OK' }).click();
    const suspended = Date.now();
    const outs = await within(Promise.all(clients.map((c) => c.ended)), 60000, 'both sessions ended');
    for (const out of outs) if (!out.includes('CLOSED')) fail(`session did not close: ${out}`);
    console.log(`sessions ended ${Date.now() - suspended} ms after Suspend User`);
    const again = await bindAs(smppPort, 'transceiver');
    clients.push(again);
    expectEqual(again.status, 13, 'bind after suspension (ESME_RBINDFAIL)');
    await dialog.getByRole('option').first().waitFor({ state: 'detached', timeout: 15000 });
    await page.screenshot({ path: path.join(artifactDir, 'no-clients.png') });
    await dialog.getByRole('button', { name: 'OK' }).click();
  } catch (e) {
    await page.screenshot({ path: path.join(artifactDir, 'failure.png') }).catch(() => {});
    throw e;
  } finally {
    for (const c of clients) c.child.kill('SIGTERM');
    await browser.close();
    child.kill('SIGTERM');
    if (root) consoleAction(program, dataDir, '/REMOVESMSSERVICE', '/QUIET');
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
}

runTest(main);

// Browser test of the SMPP connection dialog on the SMSC page: Debian's Chromium, driven by
// playwright-core, against the real console (velmsms-config with the companion libraries in its
// program directory) and two npm "smpp" servers on loopback. Adds an SMPP connection that receives too, checks the login message, the binds the
// server saw and the section that reaches SMSGW.INI; then adds one to a server that never
// answers and watches the wait overlay tell each step until the failure message comes.
//
// Usage: node smpp_dialog.e2e.js <velmsms-config> <source dir> <artifact dir>
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');

const [program, sourceDir, artifactDir] = process.argv.slice(2);
const { launchChromium, fail, expectEqual, sleep, sectionLines, tick, startChild, runTest } = require(
  path.join(sourceDir, 'tests/e2e/lib.js'));

function startSmsc(mode) {
  return startChild(['node', path.join(sourceDir, 'tests/peers/smpp_server.js'), '--mode', mode, '--lifetime', '170'],
                    {}, /LISTENING (\d+)/, `SMPP server (${mode})`);
}

// The PDU names a server printed so far.
function pdus(server) {
  return server.out.split('\n').filter((l) => l.startsWith('{"pdu"')).map((l) => JSON.parse(l).pdu);
}

// Adds an SMPP connection through the page: chooser, then the dialog with the given fields.
async function addSmpp(page, panel, fields) {
  await panel.getByRole('button', { name: 'Add' }).click();
  const chooser = page.getByRole('dialog', { name: 'SMSC Connection Type' });
  await tick(chooser.getByRole('radio', { name: 'SMPP over TCP/IP' }));
  await chooser.getByRole('button', { name: 'OK' }).click();
  const dialog = page.getByRole('dialog', { name: 'SMPP Connection' });
  await dialog.waitFor();
  await dialog.getByLabel('Server Host Name:').fill('127.0.0.1');
  await dialog.getByLabel('Server Port:').fill(String(fields.port));
  await dialog.getByLabel('User Name:').fill('smppclient');
  await dialog.getByLabel('Password:').fill('secret');
  if (fields.receive) await tick(dialog.getByRole('checkbox', { name: 'Receive SMS Messages' }));
  await dialog.getByRole('button', { name: 'OK' }).click();
  return dialog;
}

async function main() {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'velm-smppdlg-e2e-'));
  const ini = path.join(dataDir, 'SMSGW.INI');
  fs.writeFileSync(ini, '[SMSGW]\n');
  fs.writeFileSync(path.join(dataDir, 'MMSC.INI'), '');
  fs.mkdirSync(artifactDir, { recursive: true });

  const good = await startSmsc('normal');
  const silent = await startSmsc('silent');
  const goodPort = good.match[1];
  const silentPort = silent.match[1];
  const consolePort = 20000 + Math.floor(Math.random() * 20000);
  const con = await startChild([program], {
    VELMSMS_DATA_DIR: dataDir, VELMSMS_PRIVATE_DIR: dataDir, VELMSMS_LOG_DIR: dataDir,
    VELMSMS_CONSOLE_ADDR: `127.0.0.1:${consolePort}`, VELMSMS_NO_BROWSER: '1',
    VELMSMS_SERVICE_BACKEND: 'supervisor',
  }, /(https?:\/\/\S+)/, 'console');
  const browser = await launchChromium();
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  try {
    page.setDefaultTimeout(15000);
    await page.goto(con.match[1]);
    const panel = page.getByRole('tabpanel');
    await panel.getByRole('button', { name: 'Add' }).waitFor();

    // A connection that sends and receives: two logins, then the information box.
    const name = `SMPP - 127.0.0.1:${goodPort}`;
    const dialog = await addSmpp(page, panel, { port: goodPort, receive: true });
    const box = page.getByRole('alertdialog');
    await box.getByText('SMPP Connection OK').waitFor();
    await page.screenshot({ path: path.join(artifactDir, 'smpp-connection-ok.png') });
    await box.getByRole('button', { name: 'OK' }).click();
    await dialog.waitFor({ state: 'detached' });
    await panel.getByRole('option', { name: name }).waitFor();
    expectEqual(pdus(good), ['bind_transmitter', 'unbind', 'bind_receiver', 'unbind'], 'PDUs at the server');

    // The page applied at once: the list and exactly these keys.
    let text = fs.readFileSync(ini, 'utf8');
    for (let i = 0; i < 100 && !text.includes(`[${name}]`); i++) {
      await sleep(50);
      text = fs.readFileSync(ini, 'utf8');
    }
    expectEqual(sectionLines(text, 'SMSGW'), [`Modem1=${name}`], 'connection list');
    expectEqual(sectionLines(text, name), [
      'SMPPVersion=v3.4', 'UserName=smppclient', 'Password=secret', 'SenderAddressOverride=Yes',
      'Receive=Yes', 'ReceiveMMS=No', 'UseSSL=No', 'LongSMSAlt=Yes',
    ], `${name} section`);
    if (fs.readFileSync(ini, 'utf8').match(/^\[SMPP\]/m)) fail('the temporary [SMPP] keys stayed');

    // A server that never answers: the overlay shows where the test waits, then the failure.
    const dialog2 = await addSmpp(page, panel, { port: silentPort, receive: false });
    const lines = page.locator('#busy-lines');
    await page.locator('#busy').waitFor({ state: 'visible' });
    for (let i = 0; i < 100 && !(await lines.textContent()).includes('bind_transmitter'); i++) await sleep(50);
    const shown = await lines.textContent();
    if (!shown.includes('Testing the sending side...') || !shown.includes(`Connected to 127.0.0.1:${silentPort}`) ||
        !shown.includes('bind_transmitter')) fail(`wait overlay lines: ${shown}`);
    await page.screenshot({ path: path.join(artifactDir, 'smpp-test-waiting.png') });
    const box2 = page.getByRole('alertdialog');
    // The console waits 20 s for the response, then up to 5 s for the server to close.
    await box2.getByText(/SMPP_ERR_TIMEOUT/).waitFor({ timeout: 60000 });
    const message = await box2.locator('.mb-text').textContent();
    if (!message.startsWith('Unable to login to SMPP server with specified parameters.')) fail(`message: ${message}`);
    await page.screenshot({ path: path.join(artifactDir, 'smpp-test-timeout.png') });
    await box2.getByRole('button', { name: 'No' }).click();
    await box2.waitFor({ state: 'detached' });
    await dialog2.getByRole('button', { name: 'Cancel' }).click();
    await dialog2.waitFor({ state: 'detached' });
    expectEqual(await panel.getByRole('option').count(), 1, 'connections after the cancelled add');

    await page.getByRole('button', { name: 'Cancel' }).last().click();
  } catch (e) {
    await page.screenshot({ path: path.join(artifactDir, 'failure.png') }).catch(() => {});
    throw e;
  } finally {
    await browser.close();
    con.child.kill('SIGTERM');
    good.child.kill('SIGTERM');
    silent.child.kill('SIGTERM');
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
}

runTest(main);

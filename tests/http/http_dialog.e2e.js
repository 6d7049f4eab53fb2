// Browser test of the HTTP Connection dialog on the SMSC page: Debian's Chromium, driven by
// playwright-core, against the real console (velmsms-config with libsmsssl.so in its program
// directory) and the HTTP provider peer of tests/peers behind TLS, with a test CA, a good and an
// expired certificate made here with openssl. Adds a "Velm SMS" connection to an https server
// whose handshake is slow enough to watch the check's steps under the wait overlay, and checks
// the exact keys that reach SMSGW.INI; then tries a server with an expired certificate, which is
// refused with the reason while the dialog stays open, and nothing is saved.
//
// Usage: node http_dialog.e2e.js <velmsms-config> <source dir> <artifact dir>
'use strict';
const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const [program, sourceDir, artifactDir] = process.argv.slice(2);
const { launchChromium, fail, expectEqual, sleep, sectionLines, tick, startChild, runTest } = require(
  path.join(sourceDir, 'tests/e2e/lib.js'));

function openssl(args, cwd) {
  execFileSync('openssl', args, { cwd, stdio: 'ignore' });
}

// A test CA, and server certificates for localhost signed by it: one valid, one that expired
// yesterday.
function makeCertificates(dir) {
  openssl(['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '30', '-subj', '/CN=Velm E2E CA',
           '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign',
           '-keyout', 'ca.key', '-out', 'ca.crt'], dir);
  fs.writeFileSync(path.join(dir, 'leaf.ext'), 'subjectAltName=DNS:localhost,IP:127.0.0.1\nextendedKeyUsage=serverAuth\n');
  for (const [name, days] of [['good', '30'], ['expired', '-1']]) {
    openssl(['req', '-new', '-newkey', 'rsa:2048', '-nodes', '-subj', '/CN=localhost', '-keyout', `${name}.key`,
             '-out', `${name}.csr`], dir);
    openssl(['x509', '-req', '-in', `${name}.csr`, '-CA', 'ca.crt', '-CAkey', 'ca.key', '-CAcreateserial',
             '-days', days, '-extfile', 'leaf.ext', '-out', `${name}.crt`], dir);
  }
}

function startProvider(certDir, cert, delayMs) {
  return startChild(['python3', path.join(sourceDir, 'tests/peers/http_provider.py'), '--cert',
                     path.join(certDir, `${cert}.crt`), '--key', path.join(certDir, `${cert}.key`),
                     '--delay-ms', String(delayMs), '--lifetime', '230'], {}, /LISTENING (\d+)/, `${cert} provider`);
}

function startConsole(dataDir) {
  const port = 20000 + Math.floor(Math.random() * 20000);
  return startChild([program], {
    VELMSMS_DATA_DIR: dataDir, VELMSMS_PRIVATE_DIR: dataDir, VELMSMS_LOG_DIR: dataDir,
    VELMSMS_CONSOLE_ADDR: `127.0.0.1:${port}`, VELMSMS_NO_BROWSER: '1', VELMSMS_SERVICE_BACKEND: 'supervisor',
  }, /(https?:\/\/\S+)/, 'console');
}

async function readIniWhen(ini, predicate) {
  let text = fs.readFileSync(ini, 'utf8');
  for (let i = 0; i < 100 && !predicate(text); i++) {
    await sleep(50);
    text = fs.readFileSync(ini, 'utf8');
  }
  return text;
}

// Add, the HTTP choice, the dialog with "Velm SMS" and the URL typed; OK pressed.
async function openHttpDialog(page, panel, url) {
  await panel.getByRole('button', { name: 'Add' }).click();
  const chooser = page.getByRole('dialog', { name: 'SMSC Connection Type' });
  await tick(chooser.getByRole('radio', { name: 'HTTP over TCP/IP' }));
  await chooser.getByRole('button', { name: 'OK' }).click();
  const dialog = page.getByRole('dialog', { name: 'HTTP Connection' });
  await dialog.waitFor();
  await dialog.getByLabel('Server Type:').selectOption('Velm SMS');
  const text = dialog.getByLabel('URL Template Text:');
  for (let i = 0; i < 100 && (await text.inputValue()) === ''; i++) await sleep(30);
  expectEqual(await text.inputValue(), '/?PhoneNumber=@@PhoneNumber@@&Text=@@Text@@', 'Velm SMS text template');
  if (!(await dialog.getByRole('checkbox', { name: 'Send login credentials using HTTP Authorization headers' }).isChecked()))
    fail('Velm SMS did not tick the authorization box');
  await dialog.getByLabel('Server Host Name or Address:').fill(url);
  await dialog.getByLabel('User Name:').fill('smsuser');
  await dialog.getByLabel('Password:').fill('secret');
  await dialog.getByRole('button', { name: 'OK' }).click();
  return dialog;
}

async function main() {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'velm-http-e2e-'));
  const certDir = fs.mkdtempSync(path.join(os.tmpdir(), 'velm-http-e2e-certs-'));
  const ini = path.join(dataDir, 'SMSGW.INI');
  fs.writeFileSync(ini, '[SMSGW]\n');
  fs.writeFileSync(path.join(dataDir, 'MMSC.INI'), '');
  fs.mkdirSync(artifactDir, { recursive: true });
  makeCertificates(certDir);
  // The administrator trusts the provider's CA.
  fs.copyFileSync(path.join(certDir, 'ca.crt'), path.join(dataDir, 'TRUSTED-CA.PEM'));

  const good = await startProvider(certDir, 'good', 2500);
  const expired = await startProvider(certDir, 'expired', 0);
  const children = [good.child, expired.child];
  const browser = await launchChromium();
  let page = null;
  try {
    const con = await startConsole(dataDir);
    children.push(con.child);
    page = await browser.newPage({ viewport: { width: 1280, height: 1100 } });
    page.setDefaultTimeout(15000);
    await page.goto(con.match[1]);
    // Without connections the console opens on the SMSC page.
    const panel = page.getByRole('tabpanel');
    await panel.getByRole('button', { name: 'Add' }).waitFor();

    // The good server: each step of the check under the overlay while the handshake waits.
    const port = good.match[1];
    let dialog = await openHttpDialog(page, panel, `https://localhost:${port}/sms`);
    const lines = page.locator('#busy-lines');
    await page.locator('#busy').waitFor({ state: 'visible' });
    const negotiating = 'Negotiating SSL/TLS with localhost...';
    for (let i = 0; i < 100 && !(await lines.textContent()).includes(negotiating); i++) await sleep(30);
    const shown = await lines.textContent();
    if (!shown.includes(`Connected to server localhost:${port}.`) || !shown.includes(negotiating))
      fail(`overlay lines: ${shown}`);
    if (shown.includes('secret')) fail(`the password shows under the overlay: ${shown}`);
    await page.screenshot({ path: path.join(artifactDir, 'http-check-waiting.png') });

    let box = page.getByRole('alertdialog');
    await box.getByText('HTTP Connection OK.').waitFor();
    await page.screenshot({ path: path.join(artifactDir, 'http-check-ok.png') });
    await box.getByRole('button', { name: 'OK' }).click();
    await dialog.waitFor({ state: 'detached' });
    const name = `HTTP - localhost:${port}`;
    await panel.getByRole('option', { name }).waitFor();
    let text = await readIniWhen(ini, (t) => t.includes(`[${name}]`));
    expectEqual(sectionLines(text, 'SMSGW'), [`Modem1=${name}`], 'connection list');
    expectEqual(sectionLines(text, name), [
      'RootURL=sms', 'UserName=smsuser', 'Password=secret',
      'TemplateText=/?PhoneNumber=@@PhoneNumber@@&Text=@@Text@@',
      'TemplateBinary=/?PhoneNumber=@@PhoneNumber@@&Binary=1&Data=@@Data@@&UDH=@@UDH@@&pid=@@pid@@&dcs=@@dcs@@',
      'ServerType=Velm SMS', 'HTTPUseAuth=Yes', 'SenderAddressOverride=Yes', 'UseSSL=Yes', 'ThreadCount=1',
      'LongTextAsText=Yes',
    ], `${name} section`);
    // The provider saw one handshake for its own name, and no request.
    const events = good.out.split('\n').filter((l) => l.startsWith('{')).map((l) => JSON.parse(l));
    expectEqual(events.filter((e) => e.tls).map((e) => e.sni), ['localhost'], 'handshakes at the provider');
    expectEqual(events.filter((e) => e.request).length, 0, 'requests at the provider');

    // The expired certificate: refused with the reason; the dialog stays open; nothing saved.
    const before = fs.readFileSync(ini, 'utf8');
    dialog = await openHttpDialog(page, panel, `https://localhost:${expired.match[1]}/`);
    box = page.getByRole('alertdialog');
    await box.getByText('Unable to negotiate SSL/TLS connection with server').waitFor();
    const message = await box.textContent();
    if (!/The server's certificate has expired: it was valid until \d{4}-\d\d-\d\d \d\d:\d\d UTC\./.test(message))
      fail(`refusal message: ${message}`);
    await page.screenshot({ path: path.join(artifactDir, 'http-check-expired.png') });
    await box.getByRole('button', { name: 'OK' }).click();
    await box.waitFor({ state: 'detached' });
    await sleep(300);
    if (!(await dialog.isVisible())) fail('the dialog closed after a failed check');
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await dialog.waitFor({ state: 'detached' });
    await sleep(300);
    expectEqual(fs.readFileSync(ini, 'utf8'), before, 'SMSGW.INI after the refused connection');
  } catch (e) {
    if (page) await page.screenshot({ path: path.join(artifactDir, 'failure.png') }).catch(() => {});
    throw e;
  } finally {
    await browser.close();
    for (const c of children) c.kill('SIGTERM');
    fs.rmSync(dataDir, { recursive: true, force: true });
    fs.rmSync(certDir, { recursive: true, force: true });
  }
}

runTest(main);

// Browser test of the Web page with the real console and the stand-in gateway service: a block
// pattern for 127.0.0.1 applied on the Web page and the service restarted from the Service page
// makes the web interface refuse curl; removing the pattern, applying and restarting again
// lets curl have the login page. As root (the service is installed); without root only the
// page's keys are checked. Screenshots go to the artifact folder.
//
// Usage: node web_page.e2e.js <velmsms-config> <source dir> <artifact dir>
'use strict';
const { spawnSync } = require('child_process');
const fs = require('fs');
const net = require('net');
const os = require('os');
const path = require('path');

const [program, sourceDir, artifactDir] = process.argv.slice(2);
const { launchChromium, fail, expectEqual, sleep, runTest, sectionLines, consoleAction, startConsole } =
  require(path.join(sourceDir, 'tests/e2e/lib.js'));

function freePort() {
  return new Promise((resolve) => {
    const srv = net.createServer();
    srv.listen(0, '127.0.0.1', () => { const { port } = srv.address(); srv.close(() => resolve(port)); });
  });
}

// What curl gets from the web interface: the status line and the body, or '' when nothing
// answers yet.
function curl(port) {
  const r = spawnSync('curl', ['-s', '-m', '5', '-i', `http://127.0.0.1:${port}/`], { encoding: 'utf8' });
  return r.stdout || '';
}

async function curlUntil(port, re, what) {
  let got = '';
  for (let i = 0; i < 100; i++) {
    got = curl(port);
    if (re.test(got)) return got;
    await sleep(100);
  }
  fail(`${what}: curl got ${JSON.stringify(got.slice(0, 300))}`);
}

async function main() {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'velm-web-e2e-'));
  fs.mkdirSync(artifactDir, { recursive: true });
  const webPort = await freePort();
  fs.writeFileSync(path.join(dataDir, 'SMSGW.INI'),
                   ['[SMSGW]', 'Modem1=COM1:', 'IPAddress=127.0.0.1', `WebPort=${await freePort()}`, ''].join('\n'));
  fs.writeFileSync(path.join(dataDir, 'MMSC.INI'), '');
  const ini = () => fs.readFileSync(path.join(dataDir, 'SMSGW.INI'), 'utf8');
  const root = process.getuid() === 0;
  if (root) consoleAction(program, dataDir, '/INSTALLSMSSERVICE', '/QUIET');
  const { child, url } = await startConsole(program, dataDir);
  const browser = await launchChromium();
  const page = await browser.newPage({ viewport: { width: 1280, height: 1000 } });
  const apply = async () => {
    await page.getByRole('button', { name: 'Apply' }).click();
    for (let i = 0; i < 100 && !(await page.getByRole('button', { name: 'Apply' }).isDisabled()); i++) await sleep(50);
  };
  const restart = async () => {
    await page.getByRole('tab', { name: 'Service' }).click();
    const panel = page.getByRole('tabpanel');
    await panel.getByRole('button', { name: 'Stop', exact: true }).first().click();
    await panel.getByText('Service is NOT Active', { exact: true }).waitFor({ timeout: 30000 });
    await panel.getByRole('button', { name: 'Start', exact: true }).first().click();
    await panel.getByText('Service is Active', { exact: true }).waitFor({ timeout: 30000 });
  };
  try {
    page.setDefaultTimeout(10000);
    await page.goto(url);
    await page.getByRole('tab', { name: 'Web' }).click();
    const web = page.getByRole('tabpanel');
    const portField = web.getByLabel('Port number for web interface:', { exact: true });
    await portField.fill(String(webPort));
    await web.getByLabel('Blocked:', { exact: true }).fill('127.0.0.1');
    await web.getByRole('button', { name: 'Add' }).nth(1).click();
    const blockedEntry = web.getByRole('listbox').nth(1).getByRole('option', { name: '127.0.0.1' });
    await blockedEntry.waitFor();
    await page.screenshot({ path: path.join(artifactDir, 'web-page-blocked.png') });
    await apply();
    const keys = sectionLines(ini(), 'SMSGW');
    if (!keys.includes(`WebPort=${webPort}`)) fail(`WebPort not written: ${keys}`);
    expectEqual(sectionLines(ini(), 'IPRestrictions'), ['Blocked1=127.0.0.1'], 'restrictions');

    if (root) {
      await restart();
      const refused = await curlUntil(webPort, /^HTTP\/1\.1 403/, 'blocked client');
      if (!refused.includes('Access from 127.0.0.1 is not allowed')) fail(`refusal: ${refused}`);
    }

    await page.getByRole('tab', { name: 'Web' }).click();
    await blockedEntry.click();
    await web.getByRole('button', { name: 'Remove' }).nth(1).click();
    await blockedEntry.waitFor({ state: 'detached' });
    await apply();
    expectEqual(sectionLines(ini(), 'IPRestrictions'), [], 'restrictions after removal');
    await page.screenshot({ path: path.join(artifactDir, 'web-page.png') });

    if (root) {
      await restart();
      const login = await curlUntil(webPort, /^HTTP\/1\.1 200/, 'allowed client');
      if (!login.includes('<title>Velm SMS/MMS Gateway - Login</title>')) fail(`login page: ${login}`);
    } else {
      console.log('not root: the gateway service cannot be installed, curl not checked');
    }
    // The SSL/TLS page as an administrator first sees it: no certificate yet. A certificate is
    // generated there; the Web page then offers its SSL port, and the service serves the
    // certificate on it.
    await page.getByRole('tab', { name: 'SSL/TLS' }).click();
    const ssl = page.getByRole('tabpanel');
    await ssl.getByText(/^2\. SSL\/TLS \(HTTPS\) support has not been enabled/).waitFor();
    await page.screenshot({ path: path.join(artifactDir, 'ssl-page.png') });
    await ssl.getByRole('button', { name: 'Generate Server Certificate' }).click();
    const cert = page.getByRole('dialog', { name: 'Generate SSL/TLS Certificate' });
    await cert.getByLabel('Host Name:').fill('localhost');
    await cert.getByLabel('Administrator E-Mail Address:').fill('admin@gw.example');
    await cert.getByLabel('Company or Organization Name:').fill('Velm, Test & Co');
    await cert.getByLabel('City Name:').fill('Köln');
    await cert.getByLabel('Country Name (2 letter code):').fill('DE');
    await cert.getByLabel('Challenge Password:').fill('s3cret');
    await cert.getByLabel('Re-enter Password:').fill('s3cret');
    await page.screenshot({ path: path.join(artifactDir, 'certificate-dialog.png') });
    await cert.getByRole('button', { name: 'Generate Server Certificate' }).click();
    await cert.waitFor({ state: 'detached', timeout: 30000 });
    await ssl.getByText(/^2\. SSL\/TLS \(HTTPS\) support has been enabled/).waitFor();
    await ssl.getByText(/^3\. The current server certificate has not been signed/).waitFor();
    await page.screenshot({ path: path.join(artifactDir, 'ssl-page-certificate.png') });

    await page.getByRole('tab', { name: 'Web' }).click();
    const sslPort = await freePort();
    await web.getByLabel('SSL port number for web interface:').fill(String(sslPort));
    await apply();
    if (!sectionLines(ini(), 'SMSGW').includes(`WebPortSSL=${sslPort}`)) fail(`WebPortSSL not written: ${ini()}`);
    if (root) {
      await restart();
      const fingerprint = (file) => spawnSync('openssl', ['x509', '-noout', '-fingerprint', '-sha256'],
        { input: file, encoding: 'utf8' }).stdout;
      const expected = fingerprint(fs.readFileSync(path.join(dataDir, 'SSL.CRT')));
      if (!expected.includes('Fingerprint=')) fail(`SSL.CRT unreadable: ${expected}`);
      let seen = '';
      for (let i = 0; i < 100 && seen !== expected; i++) {
        const s = spawnSync('openssl', ['s_client', '-connect', `127.0.0.1:${sslPort}`],
          { input: '', encoding: 'utf8', timeout: 5000 });
        seen = fingerprint(s.stdout || '');
        if (seen !== expected) await sleep(100);
      }
      expectEqual(seen, expected, 'certificate served on the SSL port');
    }
    await page.getByRole('button', { name: 'Cancel' }).last().click();
  } catch (e) {
    await page.screenshot({ path: path.join(artifactDir, 'failure.png') }).catch(() => {});
    throw e;
  } finally {
    await browser.close();
    child.kill('SIGTERM');
    if (root) consoleAction(program, dataDir, '/REMOVESMSSERVICE', '/QUIET');
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
}

runTest(main);

// Browser test of the manual behind Help: Debian's Chromium, driven by playwright-core, against
// the console (velmsms-config) of the build, whose program directory holds velmsms.pdf. Takes
// the screenshots of the real console the manual shows (Service, SMSC, SMS Users, Web and 2-Way
// pages, the SMPP dialog), then presses Help on the SMSC page: a new tab opens the manual at the SMSC chapter.
// The PDF it gets is read back with poppler's pdfinfo and pdftotext: its named destination of
// that chapter must lead to the page where the chapter begins. Help on the Service page opens
// that page's chapter.
//
// Usage: node help.e2e.js <velmsms-config> <source dir> <artifact dir>
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const net = require('net');
const { spawnSync } = require('child_process');

const [program, sourceDir, artifactDir] = process.argv.slice(2);
const { launchChromium, fail, expectEqual, runTest, consoleAction, startConsole } =
  require(path.join(sourceDir, 'tests/e2e/lib.js'));

function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer();
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

function run(argv) {
  const r = spawnSync(argv[0], argv.slice(1), { encoding: 'utf8' });
  if (r.error) fail(`${argv[0]}: ${r.error.message} (Debian package poppler-utils)`);
  if (r.status !== 0) fail(`${argv.join(' ')} exited with ${r.status}: ${r.stderr}`);
  return r.stdout;
}

// The page (1-based) a named destination of the PDF leads to.
function destinationPage(pdf, name) {
  for (const line of run(['pdfinfo', '-dests', pdf]).split('\n')) {
    const m = line.match(/^\s*(\d+)\s+\[.*\]\s+"(.*)"\s*$/);
    if (m && m[2] === name) return Number(m[1]);
  }
  return 0;
}

// Help on the page: a new tab with the manual; returns that tab.
async function pressHelp(page) {
  const [tab] = await Promise.all([
    page.waitForEvent('popup'),
    page.getByRole('button', { name: 'Help', exact: true }).click(),
  ]);
  return tab;
}

async function main() {
  const manual = path.join(path.dirname(program), 'velmsms.pdf');
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'velm-help-e2e-'));
  fs.mkdirSync(artifactDir, { recursive: true });
  fs.writeFileSync(path.join(dataDir, 'SMSGW.INI'), [
    '[SMSGW]', 'Modem1=SMPP - smsc.example.net:2775', 'Modem2=COM1:', 'IPAddress=127.0.0.1',
    `WebPort=${await freePort()}`, `SMPPPort=${await freePort()}`,
    '[SMPP - smsc.example.net:2775]', 'RouteName=Operator', 'UserName=velm', 'SMPPVersion=v3.4',
    'Route1=+44', 'Route2=+353',
    '[Modem - COM1:]', 'RouteName=Office modem', 'PhoneNumber=+447700900001', '',
  ].join('\n'));
  fs.writeFileSync(path.join(dataDir, 'MMSC.INI'),
    `[MMSC]\nIPAddress=127.0.0.1\nHTTPPort=${await freePort()}\nSMTPPort=${await freePort()}\n`);

  const root = process.getuid() === 0;
  if (root) consoleAction(program, dataDir, '/INSTALLSMSSERVICE', '/QUIET');
  const { child, url } = await startConsole(program, dataDir);
  const browser = await launchChromium();
  const context = await browser.newContext({ viewport: { width: 1100, height: 760 } });
  const page = await context.newPage();
  try {
    page.setDefaultTimeout(10000);
    await page.goto(url);

    // The screenshots of the manual.
    const service = page.getByRole('tabpanel');
    await service.getByText('SMS Gateway Service:').waitFor();
    if (root) await service.getByText('Service is Active').waitFor({ timeout: 15000 });
    await page.screenshot({ path: path.join(artifactDir, 'service-page.png') });
    await page.getByRole('tab', { name: 'SMSC' }).click();
    const smsc = page.getByRole('tabpanel');
    await smsc.getByRole('option', { name: /Operator/ }).click();
    await page.screenshot({ path: path.join(artifactDir, 'smsc-page.png') });
    await smsc.getByRole('button', { name: 'Properties' }).click();
    const smpp = page.getByRole('dialog', { name: 'SMPP Connection' });
    await smpp.waitFor();
    await page.screenshot({ path: path.join(artifactDir, 'smpp-dialog.png') });
    await smpp.getByRole('button', { name: 'Cancel' }).click();
    await smpp.waitFor({ state: 'detached' });
    // After a tab is clicked the previous page shows until the program has switched: wait for
    // the new page's own text before using its buttons.
    await page.getByRole('tab', { name: 'SMS Users' }).click();
    const users = page.getByRole('tabpanel');
    await users.getByText('Enable message sending limits on user accounts').waitFor();
    await users.getByRole('button', { name: 'Add' }).click();
    const editor = page.getByRole('dialog', { name: 'Edit User' });
    await editor.getByLabel('User Name:').fill('alice');
    await editor.getByLabel('Password:').fill('pw');
    await editor.getByLabel('Full Name:').fill('Alice Smith');
    await editor.getByRole('button', { name: 'OK' }).click();
    await editor.waitFor({ state: 'detached' });
    await users.getByRole('row', { name: /alice.*Alice Smith/ }).waitFor();
    await page.screenshot({ path: path.join(artifactDir, 'users-page.png') });
    for (const [tabName, file, text] of [['Web', 'web-page.png', 'Port number for web interface:'],
      ['2-Way', 'twoway-page.png', 'Received SMS Command Table']]) {
      await page.getByRole('tab', { name: tabName }).click();
      await page.getByRole('tabpanel').getByText(text).first().waitFor();
      await page.screenshot({ path: path.join(artifactDir, file) });
    }

    // Help exists only with the manual in the program directory.
    if (!fs.existsSync(manual)) {
      fail(`${manual} was not built (pandoc and chromium make it: bash scripts/deps.sh), so ` +
           'the console has no Help button');
    }

    // Help on the SMSC page: the manual at the SMSC chapter.
    await page.getByRole('tab', { name: 'SMSC' }).click();
    await page.getByRole('tabpanel').getByRole('option', { name: /Operator/ }).waitFor();
    const tab = await pressHelp(page);
    const opened = new URL(tab.url());
    expectEqual(opened.pathname, '/file', 'Help opens the console\'s file address');
    expectEqual(opened.hash, '#DIALOG_MODEMS', 'Help opens the SMSC chapter');
    expectEqual(fs.realpathSync(opened.searchParams.get('path')), fs.realpathSync(manual),
      'Help opens the program directory\'s manual');
    // The browser's own viewer shows it there.
    await tab.waitForLoadState('load');
    await tab.waitForTimeout(1500);
    await tab.screenshot({ path: path.join(artifactDir, 'help-smsc.png') });
    const res = await context.request.get(tab.url());
    expectEqual(res.status(), 200, 'the manual\'s status');
    expectEqual(res.headers()['content-type'], 'application/pdf', 'the manual\'s type');
    const pdf = path.join(artifactDir, 'velmsms-from-help.pdf');
    fs.writeFileSync(pdf, await res.body());
    if (!fs.readFileSync(pdf).subarray(0, 5).equals(Buffer.from('%PDF-'))) fail('not a PDF');
    const at = destinationPage(pdf, 'DIALOG_MODEMS');
    if (at < 2) fail('the manual has no chapter DIALOG_MODEMS');
    const text = run(['pdftotext', '-layout', '-f', String(at), '-l', String(at), pdf, '-']);
    if (!/SMSC connections page/.test(text)) fail(`page ${at} is not the SMSC chapter:\n${text}`);
    console.log(`Help on the SMSC page opened the manual at page ${at}`);
    await tab.close();

    // Each page its own chapter: the Service page's.
    await page.getByRole('tab', { name: 'Service' }).click();
    await page.getByRole('tabpanel').getByText('SMS Gateway Service:').waitFor();
    const serviceTab = await pressHelp(page);
    expectEqual(new URL(serviceTab.url()).hash, '#DIALOG_STATUS', 'Help on the Service page');
    const serviceAt = destinationPage(pdf, 'DIALOG_STATUS');
    const serviceText = run(['pdftotext', '-f', String(serviceAt), '-l', String(serviceAt), pdf, '-']);
    if (!/Service page/.test(serviceText)) fail(`page ${serviceAt} is not the Service chapter`);
    await serviceTab.close();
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

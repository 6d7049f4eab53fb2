// Browser test of the SMSC page: Debian's Chromium, driven by playwright-core, against the
// console (velmsms-config) on a configuration with two modem connections, with the gateway
// service installed and running (as root; without root the status line part is skipped). Edits one modem's
// route name, receive options and preference list through the Modem Connection dialog, checks
// the exact keys that reach SMSGW.INI, then writes a connection status file while the page is
// open and waits for the status line to follow it.
//
// Usage: node smsc_page.e2e.js <velmsms-config> <source dir> <artifact dir>
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');

const [program, sourceDir, artifactDir] = process.argv.slice(2);
const { launchChromium, fail, expectEqual, sectionLines, tick, runTest, consoleAction, startConsole } =
  require(path.join(sourceDir, 'tests/e2e/lib.js'));

async function main() {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'velm-smsc-e2e-'));
  const ini = path.join(dataDir, 'SMSGW.INI');
  fs.writeFileSync(ini, [
    '[SMSGW]', 'Modem1=COM1:', 'Modem2=COM2:',
    '[Modem - COM1:]', 'RouteName=Primary', 'ReceiveSMS=No', 'ReceiveMMS=No',
    '[Modem - COM2:]', 'PhoneNumber=+447700900002', 'ReceiveSMS=No', 'ReceiveMMS=No',
    'Route1=+44', 'Route2=+33', 'Route3=+49', '',
  ].join('\n'));
  fs.writeFileSync(path.join(dataDir, 'MMSC.INI'), '');
  fs.mkdirSync(artifactDir, { recursive: true });

  // The status line shows connection errors only while the gateway service runs.
  const root = process.getuid() === 0;
  if (root) consoleAction(program, dataDir, '/INSTALLSMSSERVICE', '/QUIET');
  const { child, url } = await startConsole(program, dataDir);
  const browser = await launchChromium();
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  try {
    page.setDefaultTimeout(10000);
    await page.goto(url);
    // With connections defined the console opens on its first page.
    await page.getByRole('tab', { name: 'SMSC' }).click();
    const panel = page.getByRole('tabpanel');
    await panel.getByRole('option', { name: /Primary \(COM1:\)/ }).waitFor();

    // A double click on a connection opens its properties; Cancel changes nothing.
    await panel.getByRole('option', { name: /Primary \(COM1:\)/ }).dblclick();
    const first = page.getByRole('dialog', { name: 'Modem Connection' });
    await first.waitFor();
    expectEqual(await first.getByLabel('VelmSMS Route Name:').inputValue(), 'Primary', 'double-clicked modem');
    await first.getByRole('button', { name: 'Cancel' }).click();
    await first.waitFor({ state: 'detached' });

    // Select the second modem and open its properties.
    await panel.getByRole('option', { name: /^COM2:/ }).click();
    await panel.getByRole('button', { name: 'Properties' }).click();
    const dialog = page.getByRole('dialog', { name: 'Modem Connection' });
    await dialog.waitFor();
    const routeName = dialog.getByLabel('VelmSMS Route Name:');
    expectEqual(await routeName.inputValue(), 'COM2:', 'route name shown for a modem without one');
    await routeName.fill('Backup modem');
    await tick(dialog.getByRole('checkbox', { name: 'Receive SMS Messages' }));
    await dialog.getByLabel('SMS Message Storage:').selectOption({ label: 'SIM Card' });
    await tick(dialog.getByRole('checkbox', { name: 'Receive MMS Messages' }));

    const prefText = dialog.getByLabel('Preferred SMSC Connection for:');
    const prefList = dialog.getByRole('listbox');
    for (const text of ['+1', '+33', '+61']) {  // +33 is there already: it is selected, not added
      await prefText.fill(text);
      await dialog.getByRole('button', { name: 'Add' }).click();
      // As a person would, type the next entry once the program has cleared the field.
      await prefList.getByRole('option', { name: text, selected: true }).waitFor();
      for (let i = 0; i < 100 && (await prefText.inputValue()) !== ''; i++) await page.waitForTimeout(50);
    }
    await prefList.getByRole('option', { name: '+61' }).waitFor();
    await prefList.getByRole('option', { name: '+44' }).click();
    await dialog.getByRole('button', { name: 'Remove' }).click();
    await prefList.getByRole('option', { name: '+44' }).waitFor({ state: 'detached' });
    await page.screenshot({ path: path.join(artifactDir, 'modem-connection.png') });
    await dialog.getByRole('button', { name: 'OK' }).click();
    await dialog.waitFor({ state: 'detached' });
    await panel.getByRole('option', { name: /Backup modem \(COM2:\)/ }).waitFor();

    // The page applied at once: exactly these keys are stored, in this order.
    let text = fs.readFileSync(ini, 'utf8');
    for (let i = 0; i < 100 && !text.includes('Backup modem'); i++) {
      await page.waitForTimeout(50);
      text = fs.readFileSync(ini, 'utf8');
    }
    expectEqual(sectionLines(text, 'Modem - COM2:'), [
      'PhoneNumber=+447700900002', 'ReceiveSMS=Yes', 'ReceiveMMS=Yes',
      'Route1=+33', 'Route2=+49', 'Route3=+1',
      'RouteName=Backup modem', 'ReceiveTo=SM', 'Route4=+61',
    ], 'Modem - COM2: section');
    expectEqual(sectionLines(text, 'Modem - COM1:'),
                ['RouteName=Primary', 'ReceiveSMS=No', 'ReceiveMMS=No'], 'Modem - COM1: section');
    expectEqual(sectionLines(text, 'SMSGW'), ['Modem1=COM1:', 'Modem2=COM2:'], 'connection list');

    // The status line follows a status file written while the page is open.
    if (!root) {
      console.log('not root: the gateway service cannot be installed, status line not checked');
      return;
    }
    await panel.getByText('SMSC Status:  All Connections OK').waitFor();
    fs.writeFileSync(path.join(dataDir, 'COM2-.ERR'), 'No SIM card');
    await panel.getByText('SMSC Status:  ERROR').waitFor();
    await panel.getByText('Backup modem (COM2:) : No SIM card').waitFor();
    await page.screenshot({ path: path.join(artifactDir, 'smsc-page-error.png') });
    fs.unlinkSync(path.join(dataDir, 'COM2-.ERR'));
    await panel.getByText('SMSC Status:  All Connections OK').waitFor();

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

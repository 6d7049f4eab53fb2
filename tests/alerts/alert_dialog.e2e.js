// Browser test of the alert settings: Debian's Chromium, driven by playwright-core, against the
// real console and an npm "smtp-server" on loopback that asks for a login and answers slowly.
// The Service page's "Manage Alerts" opens the dialog; alerts are enabled to the local server,
// "Send Test E-Mail Message" shows the live SMTP dialogue under the wait overlay (the password
// masked), the mail arrives at the server, and OK stores exactly the keys that were set.
//
// Usage: node alert_dialog.e2e.js <velmsms-config> <source dir> <artifact dir>
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');

const [program, sourceDir, artifactDir] = process.argv.slice(2);
const { launchChromium, fail, expectEqual, sleep, sectionLines, tick, startChild, runTest } = require(
  path.join(sourceDir, 'tests/e2e/lib.js'));

async function main() {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'velm-alert-e2e-'));
  const ini = path.join(dataDir, 'SMSGW.INI');
  fs.writeFileSync(ini, '[SMSGW]\n');
  fs.writeFileSync(path.join(dataDir, 'MMSC.INI'), '');
  fs.mkdirSync(artifactDir, { recursive: true });

  const smtp = await startChild(['node', path.join(sourceDir, 'tests/peers/smtp_server.js'),
                                 '--auth', 'ops', 's3cret', '--slow', '700', '--lifetime', '170'],
                                {}, /LISTENING (\d+)/, 'SMTP server');
  const smtpPort = smtp.match[1];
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
    // Without connections the console opens on the SMSC page, which asks before it is left.
    await page.getByRole('tab', { name: 'Service' }).click();
    await page.getByRole('alertdialog').getByRole('button', { name: 'Yes' }).click();
    const panel = page.getByRole('tabpanel');
    await panel.getByRole('button', { name: 'Manage Alerts' }).click();
    const dialog = page.getByRole('dialog', { name: 'E-Mail System Alerts' });
    await dialog.waitFor();

    // Everything but the master switch starts disabled.
    if (await dialog.getByLabel('Send Alerts To:').isEnabled()) fail('recipients enabled while alerts are off');
    await tick(dialog.getByRole('checkbox', { name: 'Enable E-Mail System Alerts' }));
    await dialog.getByLabel('Send Alerts To:').fill('ops@x.test, boss@x.test');
    await dialog.getByLabel('Send Alerts From:').fill('gateway@x.test');
    await dialog.getByLabel('SMTP Server Address:').fill('127.0.0.1');
    await dialog.getByLabel('SMTP Port:').fill(String(smtpPort));
    await dialog.getByLabel('SMTP User Name:').fill('ops');
    await dialog.getByLabel('SMTP Password:').fill('s3cret');

    // The test: the overlay shows each command and reply while the server takes its time.
    await dialog.getByRole('button', { name: 'Send Test E-Mail Message' }).click();
    const lines = page.locator('#busy-lines');
    await page.locator('#busy').waitFor({ state: 'visible' });
    for (let i = 0; i < 100 && !(await lines.textContent()).includes('RCPT TO:<boss@x.test>'); i++) await sleep(50);
    const shown = await lines.textContent();
    for (const want of [`Connecting to 127.0.0.1:${smtpPort}...`, 'C: EHLO ', 'C: AUTH LOGIN', 'C: ********',
                        'S: 235', 'C: MAIL FROM:<gateway@x.test>', 'C: RCPT TO:<ops@x.test>']) {
      if (!shown.includes(want)) fail(`wait overlay lacks "${want}": ${shown}`);
    }
    if (shown.includes('s3cret')) fail('the password shows in the overlay');
    await page.screenshot({ path: path.join(artifactDir, 'alert-test-dialogue.png') });
    const box = page.getByRole('alertdialog');
    await box.getByText('Message submitted').waitFor({ timeout: 30000 });
    await page.screenshot({ path: path.join(artifactDir, 'alert-test-submitted.png') });
    await box.getByRole('button', { name: 'OK' }).click();
    await box.waitFor({ state: 'detached' });

    // The mail arrived, logged in, to both recipients, with the test alert's subject.
    let mail = null;
    for (let i = 0; i < 100 && !mail; i++) {
      mail = smtp.out.split('\n').find((l) => l.startsWith('MAIL '));
      if (!mail) await sleep(50);
    }
    if (!mail) fail(`no mail at the server: ${smtp.out}`);
    if (!mail.includes('from=<gateway@x.test> to=<ops@x.test>,<boss@x.test>') || !mail.includes('user=ops')) {
      fail(`envelope: ${mail}`);
    }
    const data = Buffer.from(mail.split(' data=')[1], 'hex').toString('latin1');
    if (!data.startsWith('From: gateway@x.test\r\nTo: ops@x.test, boss@x.test\r\nDate: ') ||
        !data.includes('\r\nSubject:  VelmSMS Alert - Information\r\n\r\nThis is a test alert message\r\n')) {
      fail(`mail data: ${JSON.stringify(data)}`);
    }
    // The test saved nothing.
    expectEqual(sectionLines(fs.readFileSync(ini, 'utf8'), 'SMSGW'), [], 'keys after the test');

    // OK stores what was set, and only that.
    await dialog.getByRole('button', { name: 'OK' }).click();
    await dialog.waitFor({ state: 'detached' });
    expectEqual(sectionLines(fs.readFileSync(ini, 'utf8'), 'SMSGW'), [
      'AlertEMailRecip=ops@x.test, boss@x.test', 'AlertEMailSender=gateway@x.test',
      'AlertEMailSMTPServer=127.0.0.1', `AlertEMailSMTPPort=${smtpPort}`, 'AlertEMailSMTPUser=ops',
      'AlertEMailSMTPPass=s3cret',
    ], 'alert keys');
    await page.getByRole('button', { name: 'Cancel' }).last().click();
  } catch (e) {
    await page.screenshot({ path: path.join(artifactDir, 'failure.png') }).catch(() => {});
    throw e;
  } finally {
    await browser.close();
    con.child.kill('SIGTERM');
    smtp.child.kill('SIGTERM');
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
}

runTest(main);

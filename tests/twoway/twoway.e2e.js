// Browser test of the 2-Way page: Debian's Chromium, driven by playwright-core, against the
// console (velmsms-config) with Debian's php-cgi installed and the stand-in gateway service
// installed (as root; without root the test says so and stops after the restart question).
//
// A keyword is added through the keyword editor and shows in the table. "Enable Local PHP
// Processing" is ticked: the status line names the local PHP URL and the PHP directory. Apply
// asks "Restart VelmSMS service to enable PHP Support?"; Yes restarts the gateway, and a script
// put in the PHP directory answers at the URL the status line shows, in Chromium too.
// Screenshots go to the artifact folder.
//
// Usage: node twoway.e2e.js <velmsms-config> <source dir> <artifact dir>
'use strict';
const fs = require('fs');
const http = require('http');
const net = require('net');
const os = require('os');
const path = require('path');

const [program, sourceDir, artifactDir] = process.argv.slice(2);
const { launchChromium, fail, expectEqual, sleep, sectionLines, tick, runTest, consoleAction, startConsole } =
  require(path.join(sourceDir, 'tests/e2e/lib.js'));

function freePort() {
  return new Promise((resolve) => {
    const srv = net.createServer();
    srv.listen(0, '127.0.0.1', () => { const { port } = srv.address(); srv.close(() => resolve(port)); });
  });
}

function get(url) {
  return new Promise((resolve, reject) => {
    const req = http.get(url, (res) => {
      let body = '';
      res.on('data', (d) => { body += d; });
      res.on('end', () => resolve({ status: res.statusCode, body }));
    });
    req.on('error', reject);
    req.setTimeout(5000, () => req.destroy(new Error('timed out')));
  });
}

// The first answer of url within ms (the service may still be starting).
async function getWhenUp(url, ms) {
  const end = Date.now() + ms;
  for (;;) {
    try {
      return await get(url);
    } catch (e) {
      if (Date.now() > end) fail(`${url} did not answer within ${ms} ms: ${e.message}`);
      await sleep(250);
    }
  }
}

async function main() {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'velm-twoway-e2e-'));
  fs.mkdirSync(artifactDir, { recursive: true });
  const webPort = await freePort();
  fs.writeFileSync(path.join(dataDir, 'SMSGW.INI'),
    ['[SMSGW]', 'Modem1=COM1:', 'IPAddress=127.0.0.1', `WebPort=${webPort}`, '[Modem - COM1:]',
     'RouteName=Primary', ''].join('\n'));
  fs.writeFileSync(path.join(dataDir, 'MMSC.INI'), '');
  const ini = () => fs.readFileSync(path.join(dataDir, 'SMSGW.INI'), 'utf8');

  const root = process.getuid() === 0;
  if (root) consoleAction(program, dataDir, '/INSTALLSMSSERVICE', '/QUIET');
  const { child, url } = await startConsole(program, dataDir);
  const browser = await launchChromium();
  const page = await browser.newPage({ viewport: { width: 1280, height: 1000 } });
  try {
    page.setDefaultTimeout(10000);
    await page.goto(url);
    await page.getByRole('tab', { name: '2-Way' }).click();
    const panel = page.getByRole('tabpanel');

    // A keyword through the editor: written at once, shown in the table.
    await panel.getByRole('button', { name: 'Add' }).click();
    const editor = page.getByRole('dialog', { name: '2-Way Keyword Processor' });
    await editor.getByLabel('Keyword:').fill('INFO');
    await editor.getByLabel('Receive Phone Number(s):').fill('12345');
    // The e-mail field (keyword, numbers, reply text, image, command, e-mail): typing in it
    // ticks its action's box.
    await editor.getByRole('textbox').nth(5).fill('ops@example.com');
    const mail = editor.getByRole('checkbox', { name: 'Forward To E-Mail Address' });
    for (let i = 0; i < 100 && !(await mail.isChecked()); i++) await sleep(50);
    if (!(await mail.isChecked())) fail('typing the address did not tick its box');
    await page.screenshot({ path: path.join(artifactDir, 'keyword-editor.png') });
    await editor.getByRole('button', { name: 'OK' }).click();
    await editor.waitFor({ state: 'detached' });
    await panel.getByRole('option', { name: /INFO##12345\s+MailTo=ops@example\.com/ }).waitFor();
    expectEqual(sectionLines(ini(), '2Way-Keywords'), ['Keyword1=INFO##12345'], 'keyword table');
    expectEqual(sectionLines(ini(), '2Way-Keyword-INFO##12345'), ['MailTo=ops@example.com'], 'keyword section');

    // Local PHP: the program is found and the status line says where the URL points.
    await tick(panel.getByRole('checkbox', { name: 'Enable Local PHP Processing' }));
    const status = panel.getByText(/ resolves to /);
    await status.waitFor();
    const line = await status.textContent();
    const m = line.match(/^(http:\/\/127\.0\.0\.1:(\d+)\/php) resolves to (\/.*\/)$/);
    if (!m) fail(`status line: ${JSON.stringify(line)}`);
    expectEqual(Number(m[2]), webPort, 'port in the PHP URL');
    const phpDir = m[3];
    if (!fs.statSync(phpDir).isDirectory()) fail(`${phpDir} was not created`);
    fs.writeFileSync(path.join(phpDir, 'hello.php'),
      '<?php echo "Hello from PHP " . PHP_VERSION . " for " . ($_GET["who"] ?? "nobody");\n');
    await page.screenshot({ path: path.join(artifactDir, 'php-enabled.png') });

    // Apply asks to restart the gateway, PHP being newly enabled.
    await page.getByRole('button', { name: 'Apply' }).click();
    const question = page.getByRole('alertdialog');
    await question.getByText('Restart VelmSMS service to enable PHP Support?').waitFor();
    await page.screenshot({ path: path.join(artifactDir, 'restart-question.png') });
    if (!root) {
      await question.getByRole('button', { name: 'No' }).click();
      await question.waitFor({ state: 'detached' });
      if (!sectionLines(ini(), 'SMSGW').includes('PHPEnable=Yes')) fail('PHPEnable not stored');
      console.log('not root: the gateway service cannot be installed, the PHP URL not fetched');
      return;
    }
    await question.getByRole('button', { name: 'Yes' }).click();
    await question.waitFor({ state: 'detached', timeout: 60000 });
    // The restart runs inside the apply: Apply turns grey once both are done (the gateway, which
    // ran since its installation, was stopped and started again meanwhile).
    const apply = page.getByRole('button', { name: 'Apply' });
    for (let i = 0; i < 1200 && (await apply.isEnabled()); i++) await sleep(50);
    if (await apply.isEnabled()) fail('the apply with the restart did not end within 60 s');
    const stored = sectionLines(ini(), 'SMSGW');
    if (!stored.includes('PHPEnable=Yes')) fail(`PHPEnable not stored: ${stored}`);
    if (!stored.some((l) => /^PHP-CGI\.EXE=\/.*php/.test(l))) fail(`PHP-CGI.EXE not stored: ${stored}`);

    // The URL of the status line answers with the script's output.
    const answer = await getWhenUp(`${m[1]}/hello.php?who=e2e`, 30000);
    expectEqual(answer.status, 200, 'status of the PHP script');
    if (!/^Hello from PHP \d+\.\d+\.\d+ for e2e$/.test(answer.body)) fail(`script said ${JSON.stringify(answer.body)}`);
    const phpPage = await browser.newPage({ viewport: { width: 800, height: 300 } });
    await phpPage.goto(`${m[1]}/hello.php?who=Chromium`);
    const shown = await phpPage.textContent('body');
    if (!shown.includes('for Chromium')) fail(`Chromium showed ${JSON.stringify(shown)}`);
    await phpPage.screenshot({ path: path.join(artifactDir, 'php-script.png') });
    await phpPage.close();
    await page.screenshot({ path: path.join(artifactDir, 'after-restart.png') });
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

// Browser test of the Service page and the Statistics dialog: Debian's Chromium, driven by
// playwright-core, against the console (velmsms-config) with the stand-in gateway service
// installed and running (as root; without root the service part is skipped).
//
// socat holds the gateway's web port: the page shows "ERROR:  Web Port already in use" in red
// within two seconds, and the event log viewer shows the service's error event. socat ends, the service is stopped and started again from the page, and
// the line reads "Service is Active". Then the SMSC page's Stats button opens the Statistics
// dialog on two years of counter files: the list ends on this year's last day, and the chart
// draws the selected year with its monthly totals for screen readers. Screenshots go to the
// artifact folder.
//
// Usage: node service_page.e2e.js <velmsms-config> <source dir> <artifact dir>
'use strict';
const { spawn } = require('child_process');
const fs = require('fs');
const net = require('net');
const os = require('os');
const path = require('path');

const [program, sourceDir, artifactDir] = process.argv.slice(2);
const { launchChromium, fail, expectEqual, sleep, runTest, consoleAction, startConsole } = require(
  path.join(sourceDir, 'tests/e2e/lib.js'));

function freePort() {
  return new Promise((resolve) => {
    const srv = net.createServer();
    srv.listen(0, '127.0.0.1', () => { const { port } = srv.address(); srv.close(() => resolve(port)); });
  });
}

// Another program on the port, listening until it is killed.
async function holdPort(port) {
  const socat = spawn('socat', [`TCP-LISTEN:${port},bind=127.0.0.1,reuseaddr,fork`, 'SYSTEM:true'],
                      { stdio: 'ignore' });
  for (let i = 0; i < 100; i++) {
    const taken = await new Promise((resolve) => {
      const c = net.connect(port, '127.0.0.1', () => { c.destroy(); resolve(true); });
      c.on('error', () => resolve(false));
    });
    if (taken) return socat;
    await sleep(50);
  }
  fail(`socat did not take port ${port}`);
}

// A year of daily counts with a week's rhythm and a season: 1464 bytes, 366 counters.
function counterFile(year, scale) {
  const buf = Buffer.alloc(1464);
  const leap = year % 4 === 0;
  for (let day = 0; day < (leap ? 366 : 365); day++) {
    const weekday = new Date(Date.UTC(year, 0, 1 + day)).getUTCDay();
    const season = 1 + 0.5 * Math.sin((day / 365) * 2 * Math.PI);
    const n = weekday === 0 || weekday === 6 ? 0 : Math.round(scale * season * (1 + (day % 7) / 10));
    buf.writeUInt32LE(n, day * 4);
  }
  return buf;
}

async function main() {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'velm-service-e2e-'));
  fs.mkdirSync(artifactDir, { recursive: true });
  const webPort = await freePort();
  fs.writeFileSync(path.join(dataDir, 'SMSGW.INI'), [
    '[SMSGW]', 'Modem1=COM1:', 'IPAddress=127.0.0.1', `WebPort=${webPort}`, `SMPPPort=${await freePort()}`,
    '[Modem - COM1:]', 'RouteName=Primary', '',
  ].join('\n'));
  fs.writeFileSync(path.join(dataDir, 'MMSC.INI'), '');
  // Two years of messages sent over COM1: ("COM1:" in a file name is "COM1-").
  const year = new Date().getFullYear();
  const today = new Date();
  const dayOfYear = Math.floor((Date.UTC(year, today.getMonth(), today.getDate()) - Date.UTC(year, 0, 1)) / 864e5);
  const thisYear = counterFile(year, 40);
  thisYear.fill(0, (dayOfYear + 1) * 4);  // nothing after today
  fs.writeFileSync(path.join(dataDir, `COM1--${year - 1}.CTR`), counterFile(year - 1, 25));
  fs.writeFileSync(path.join(dataDir, `COM1--${year}.CTR`), thisYear);

  const root = process.getuid() === 0;
  let socat = null;
  if (root) {
    socat = await holdPort(webPort);
    consoleAction(program, dataDir, '/INSTALLSMSSERVICE', '/QUIET');
  }
  const { child, url } = await startConsole(program, dataDir);
  const browser = await launchChromium();
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  try {
    page.setDefaultTimeout(10000);
    await page.goto(url);
    const panel = page.getByRole('tabpanel');
    // With a connection defined the console opens on the Service page.
    await page.getByRole('tab', { name: 'Service', selected: true }).waitFor();
    const gwStart = panel.getByRole('button', { name: 'Start', exact: true }).first();
    const gwStop = panel.getByRole('button', { name: 'Stop', exact: true }).first();

    if (root) {
      // The gateway runs, but another program has its web port: said in red within two seconds.
      const error = panel.getByText(/^ERROR:\s+Web Port already in use$/);
      await error.waitFor({ timeout: 2000 });
      expectEqual(await error.textContent(), 'ERROR:  Web Port already in use', 'state line');
      const colour = await error.evaluate((e) => getComputedStyle(e).color);
      if (!/^rgb\((19[0-9]|2[0-5][0-9]), 0, 0\)$/.test(colour)) fail(`state line not red: ${colour}`);
      await page.screenshot({ path: path.join(artifactDir, 'web-port-in-use.png') });

      // The service said why in the event log; the viewer shows it, newest first.
      await panel.getByRole('button', { name: 'Event Log' }).click();
      const events = page.getByRole('dialog', { name: 'Event Log' });
      await events.getByRole('row', { name: new RegExp(`Error: Web Port ${webPort} on 127\\.0\\.0\\.1 already in use`) }).waitFor();
      await page.screenshot({ path: path.join(artifactDir, 'event-log.png') });
      await events.getByRole('button', { name: 'OK' }).click();
      await events.waitFor({ state: 'detached' });

      // The port is freed and the service restarted from the page.
      socat.kill('SIGKILL');
      socat = null;
      await gwStop.click();
      await panel.getByText('Service is NOT Active', { exact: true }).waitFor({ timeout: 30000 });
      await gwStart.click();
      const active = panel.getByText('Service is Active', { exact: true });
      await active.waitFor({ timeout: 30000 });
      const after = await active.evaluate((e) => getComputedStyle(e).color);
      if (/^rgb\(\d+, 0, 0\)$/.test(after) && after !== 'rgb(0, 0, 0)') fail(`still red: ${after}`);
      await page.screenshot({ path: path.join(artifactDir, 'service-active.png') });
    } else {
      console.log('not root: the gateway service cannot be installed, the state lines not checked');
    }

    // The Statistics dialog from the SMSC page.
    await page.getByRole('tab', { name: /^(SMSC|Modems)$/ }).click();
    const smsc = page.getByRole('tabpanel');
    await smsc.getByRole('option', { name: /Primary \(COM1:\)/ }).click();
    await smsc.getByRole('button', { name: 'Stats' }).click();
    const stats = page.getByRole('dialog', { name: 'Statistics' });
    await stats.waitFor();
    const months = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August',
                    'September', 'October', 'November', 'December'];
    const lastLine = `   TOTAL - ${months[today.getMonth()]} ${year}`;
    const selected = stats.getByRole('option', { selected: true });
    await selected.waitFor();
    const selectedText = (await selected.textContent()).replace(/\s+/g, ' ').trim();
    if (!selectedText.startsWith(lastLine.trim())) fail(`last line selected: "${selectedText}"`);
    const caption = stats.locator('figure.chart figcaption');
    const captionText = await caption.textContent();
    if (!captionText.startsWith(`Messages Sent in ${year}`)) fail(`chart caption: ${captionText}`);
    if (!/messages sent in \d{4}\. Busiest day /.test(captionText)) fail(`chart summary: ${captionText}`);
    // For screen readers: the monthly totals as a table, the drawing hidden.
    const rows = await stats.locator('figure.chart table tr').count();
    expectEqual(rows, 13, 'table rows (a header and twelve months)');
    expectEqual(await stats.locator('figure.chart svg').getAttribute('aria-hidden'), 'true', 'drawing hidden');
    const bars = await stats.locator('figure.chart path.bars').getAttribute('d');
    if (!bars || bars.split('M').length < 100) fail('the bars are not drawn');
    await page.screenshot({ path: path.join(artifactDir, 'statistics.png') });

    // The first line, a day of last year, chosen with the keyboard: the chart follows it.
    await stats.getByRole('listbox').focus();
    await page.keyboard.press('Home');
    await stats.getByRole('option', { name: new RegExp(`^January \\d+, ${year - 1}`), selected: true }).waitFor();
    await caption.getByText(`Messages Sent in ${year - 1}`).waitFor();
    await page.screenshot({ path: path.join(artifactDir, 'statistics-last-year.png') });
    await stats.getByRole('button', { name: 'OK' }).click();
    await stats.waitFor({ state: 'detached' });
    await page.getByRole('button', { name: 'Cancel' }).last().click();
  } catch (e) {
    await page.screenshot({ path: path.join(artifactDir, 'failure.png') }).catch(() => {});
    throw e;
  } finally {
    await browser.close();
    child.kill('SIGTERM');
    if (socat) socat.kill('SIGKILL');
    if (root) consoleAction(program, dataDir, '/REMOVESMSSERVICE', '/QUIET');
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
}

runTest(main);

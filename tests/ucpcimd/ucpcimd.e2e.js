// Browser test of the UCP/EMI and CIMD2 connection dialogs on the SMSC page: Debian's Chromium,
// driven by playwright-core, against the real console (velmsms-config with the companion
// libraries in its program directory) and the UCP/EMI and CIMD2 test message centres of
// tests/peers, which answer the login after a pause so that the overlay can be watched. Adds
// one connection of each kind, reads the frames of the login live under the wait overlay, and
// checks the exact keys that reach SMSGW.INI. Then runs the console from program directories
// that each lack one of the two libraries: exactly that library's choice leaves the connection
// type chooser, and its connections open no dialog, while the other kind still does.
//
// Usage: node ucpcimd.e2e.js <velmsms-config> <source dir> <artifact dir>
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');

const [program, sourceDir, artifactDir] = process.argv.slice(2);
const { launchChromium, fail, expectEqual, sleep, sectionLines, tick, startChild, runTest } = require(
  path.join(sourceDir, 'tests/e2e/lib.js'));

// A test message centre that answers every login after a pause.
function startCentre(peer) {
  return startChild(['python3', path.join(sourceDir, 'tests/peers', peer), '--mode', 'slow', '--delay-ms', '2500',
                     '--lifetime', '230'], {}, /LISTENING (\d+)/, peer);
}

function startConsole(exe, dataDir) {
  const port = 20000 + Math.floor(Math.random() * 20000);
  return startChild([exe], {
    VELMSMS_DATA_DIR: dataDir, VELMSMS_PRIVATE_DIR: dataDir, VELMSMS_LOG_DIR: dataDir,
    VELMSMS_CONSOLE_ADDR: `127.0.0.1:${port}`, VELMSMS_NO_BROWSER: '1', VELMSMS_SERVICE_BACKEND: 'supervisor',
  }, /(https?:\/\/\S+)/, 'console');
}

// Opens the console's window in a new tab; resolves with the page and its SMSC page panel.
async function openConsole(browser, con) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 1000 } });
  page.setDefaultTimeout(15000);
  await page.goto(con.match[1]);
  // With connections defined the console opens on its first page.
  await page.getByRole('tab', { name: 'SMSC' }).click();
  const panel = page.getByRole('tabpanel');
  await panel.getByRole('button', { name: 'Add' }).waitFor();
  return { page, panel };
}

// The program directory without one library: every other file of the build's program
// directory, hard-linked (the console finds its libraries beside itself).
function programWithout(missing) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'velm-ucpcimd-prog-'));
  const bin = path.dirname(program);
  for (const name of fs.readdirSync(bin)) {
    const from = path.join(bin, name);
    if (name === missing || !fs.statSync(from).isFile()) continue;
    try {
      fs.linkSync(from, path.join(dir, name));
    } catch (e) {
      fs.copyFileSync(from, path.join(dir, name));
      fs.chmodSync(path.join(dir, name), fs.statSync(from).mode);
    }
  }
  return dir;
}

async function readIniWhen(ini, predicate) {
  let text = fs.readFileSync(ini, 'utf8');
  for (let i = 0; i < 100 && !predicate(text); i++) {
    await sleep(50);
    text = fs.readFileSync(ini, 'utf8');
  }
  return text;
}

// One kind of connection: its choice in the chooser, its dialog and its fields.
const KINDS = {
  ucp: {
    peer: 'ucp_smsc.py', choice: 'UCP/EMI over TCP/IP', title: 'UCP/EMI Connection', prefix: 'UCP - ',
    user: '4930123456', ok: 'UCP Connection OK',
    // The login frame as the overlay shows it, the password as stars.
    sent: '> <STX>01/00057/O/60/4930123456/6/5/1/********//0100//////E1<ETX>',
  },
  cimd: {
    peer: 'cimd_smsc.py', choice: 'CIMD2 over TCP/IP', title: 'CIMD2 Connection', prefix: 'CIMD - ',
    user: 'cimduser', ok: 'CIMD Connection OK',
    sent: '> <STX>01:001<TAB>010:cimduser<TAB>011:********<TAB>C2<ETX>',
  },
};

// Adds a connection through the chooser and its dialog, watches the login's frames under the
// overlay, and closes the success message.
async function addConnection(page, panel, kind, port, fields) {
  await panel.getByRole('button', { name: 'Add' }).click();
  const chooser = page.getByRole('dialog', { name: 'SMSC Connection Type' });
  await tick(chooser.getByRole('radio', { name: kind.choice }));
  await chooser.getByRole('button', { name: 'OK' }).click();
  const dialog = page.getByRole('dialog', { name: kind.title });
  await dialog.waitFor();
  await dialog.getByLabel('Server Host Name:').fill('127.0.0.1');
  await dialog.getByLabel('Server Port:').fill(String(port));
  await dialog.getByLabel('User Name:').fill(kind.user);
  await dialog.getByLabel('Password:').fill('secret');
  for (const [label, value] of Object.entries(fields)) await dialog.getByLabel(label).fill(value);
  await dialog.getByRole('button', { name: 'OK' }).click();

  // The centre holds its answer back: the frame sent stands under the overlay meanwhile.
  const lines = page.locator('#busy-lines');
  await page.locator('#busy').waitFor({ state: 'visible' });
  for (let i = 0; i < 100 && !(await lines.textContent()).includes(kind.sent); i++) await sleep(30);
  const shown = await lines.textContent();
  if (!shown.includes(`Connected to 127.0.0.1:${port}`) || !shown.includes(kind.sent)) fail(`overlay lines: ${shown}`);
  if (shown.includes('secret')) fail(`the password shows under the overlay: ${shown}`);
  await page.screenshot({ path: path.join(artifactDir, `${kind.prefix.trim().slice(0, -2).toLowerCase()}-login-waiting.png`) });

  const box = page.getByRole('alertdialog');
  await box.getByText(kind.ok).waitFor();
  await box.getByRole('button', { name: 'OK' }).click();
  await dialog.waitFor({ state: 'detached' });
  const name = `${kind.prefix}127.0.0.1:${port}`;
  await panel.getByRole('option', { name }).waitFor();
  return name;
}

async function main() {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'velm-ucpcimd-e2e-'));
  const ini = path.join(dataDir, 'SMSGW.INI');
  fs.writeFileSync(ini, '[SMSGW]\n');
  fs.writeFileSync(path.join(dataDir, 'MMSC.INI'), '');
  fs.mkdirSync(artifactDir, { recursive: true });

  const ucp = await startCentre(KINDS.ucp.peer);
  const cimd = await startCentre(KINDS.cimd.peer);
  const children = [ucp.child, cimd.child];
  const dirs = [dataDir];
  const browser = await launchChromium();
  let page = null;
  try {
    const con = await startConsole(program, dataDir);
    children.push(con.child);
    let panel;
    ({ page, panel } = await openConsole(browser, con));

    const ucpName = await addConnection(page, panel, KINDS.ucp, ucp.match[1],
                                        { 'Keep-alive:': '30s', 'Local Port:': '' });
    let text = await readIniWhen(ini, (t) => t.includes(`[${ucpName}]`));
    expectEqual(sectionLines(text, 'SMSGW'), [`Modem1=${ucpName}`], 'connection list');
    expectEqual(sectionLines(text, ucpName), [
      'UserName=4930123456', 'Password=secret', 'Receive=No', 'ReceiveMMS=No', 'KeepAlive=30',
      'SenderAddressOverride=Yes',
    ], `${ucpName} section`);

    const cimdName = await addConnection(page, panel, KINDS.cimd, cimd.match[1],
                                         { 'Sender Address Prefix:': '+49' });
    text = await readIniWhen(ini, (t) => t.includes(`[${cimdName}]`));
    expectEqual(sectionLines(text, 'SMSGW'), [`Modem1=${ucpName}`, `Modem2=${cimdName}`], 'connection list');
    expectEqual(sectionLines(text, cimdName), [
      'UserName=cimduser', 'Password=secret', 'Receive=No', 'ReceiveMMS=No', 'SenderPrefix=+49',
      'SenderAddressOverride=Yes',
    ], `${cimdName} section`);
    // The centres received one login each, with the password typed.
    for (const [centre, user] of [[ucp, '4930123456'], [cimd, 'cimduser']]) {
      const logins = centre.out.split('\n').filter((l) => l.startsWith('{"raw"')).map((l) => JSON.parse(l))
        .filter((f) => f.user !== undefined);
      expectEqual(logins.map((f) => [f.user, f.password]), [[user, 'secret']], `logins at the ${user} centre`);
    }
    await page.close();
    page = null;
    con.child.kill('SIGTERM');

    // Each library taken away takes its own choice and dialog with it, and nothing else.
    for (const [missing, gone, kept] of [['libsmsucp.so', KINDS.ucp, KINDS.cimd],
                                         ['libsmscimd.so', KINDS.cimd, KINDS.ucp]]) {
      const prog = programWithout(missing);
      dirs.push(prog);
      const without = await startConsole(path.join(prog, path.basename(program)), dataDir);
      children.push(without.child);
      let p;
      ({ page: p, panel } = await openConsole(browser, without));
      page = p;
      await panel.getByRole('button', { name: 'Add' }).click();
      const chooser = page.getByRole('dialog', { name: 'SMSC Connection Type' });
      await chooser.waitFor();
      const choices = await chooser.getByRole('radio').allTextContents();
      const names = [];
      for (const radio of await chooser.getByRole('radio').all()) {
        names.push(await radio.evaluate((el) => (el.labels && el.labels[0] ? el.labels[0].textContent : el.getAttribute('aria-label'))));
      }
      expectEqual(names.filter((n) => n), ['Android Phone', 'GSM Modem (USB or COM Port)', 'SMPP over TCP/IP',
                                           'HTTP over TCP/IP', kept.choice], `chooser without ${missing} (${choices})`);
      await page.screenshot({ path: path.join(artifactDir, `chooser-without-${missing}.png`) });
      await chooser.getByRole('button', { name: 'Cancel' }).click();
      await chooser.waitFor({ state: 'detached' });

      // The connection of the missing library opens nothing; the other one its dialog.
      const dialogsBefore = await page.getByRole('dialog').count();  // the sheet is one
      await panel.getByRole('option', { name: new RegExp(`^${gone.prefix}`) }).click();
      await panel.getByRole('button', { name: 'Properties' }).click();
      await sleep(1000);
      expectEqual(await page.getByRole('dialog', { name: gone.title }).count(), 0, `${gone.title} without ${missing}`);
      expectEqual(await page.getByRole('dialog').count(), dialogsBefore, `dialogs open without ${missing}`);
      await panel.getByRole('option', { name: new RegExp(`^${kept.prefix}`) }).click();
      await panel.getByRole('button', { name: 'Properties' }).click();
      const dialog = page.getByRole('dialog', { name: kept.title });
      await dialog.waitFor();
      await dialog.getByRole('button', { name: 'Cancel' }).click();
      await dialog.waitFor({ state: 'detached' });
      await page.close();
      page = null;
      without.child.kill('SIGTERM');
    }
    // Nothing of this changed the configuration.
    expectEqual(sectionLines(fs.readFileSync(ini, 'utf8'), 'SMSGW'), [`Modem1=${ucpName}`, `Modem2=${cimdName}`],
                'connection list at the end');
  } catch (e) {
    if (page) await page.screenshot({ path: path.join(artifactDir, 'failure.png') }).catch(() => {});
    throw e;
  } finally {
    await browser.close();
    for (const c of children) c.kill('SIGTERM');
    for (const d of dirs) fs.rmSync(d, { recursive: true, force: true });
  }
}

runTest(main);

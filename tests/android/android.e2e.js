// Browser test of adding an Android phone: Debian's Chromium, driven by playwright-core, against
// the console with the phone peer announced over mDNS by python3-zeroconf. Add, "Android Phone",
// the phone appears in "Add Android Modem" by itself, is chosen and checked ("Test and Add
// Modem"), and "Android Modem Connection" opens with the phone's MMS defaults; then the operator
// lookup fills the MMS fields from the machine's operator database, OK writes the connection, the
// phone's VASP entry and its MMS route. Screenshots of the list and the filled dialog.
//
// Usage: node android.e2e.js <velmsms-config> <source dir> <artifact dir>
'use strict';
const { spawn } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const readline = require('readline');

const [program, sourceDir, artifactDir] = process.argv.slice(2);
const { launchChromium, fail, expectEqual, sectionLines, sleep, tick, runTest, startConsole } = require(
  path.join(sourceDir, 'tests/e2e/lib.js'));

// Polls cond (an async check) for up to 5 seconds.
async function until(cond) {
  for (let i = 0; i < 50 && !(await cond()); i++) await sleep(100);
}

// The phone peer; resolves once it listens and its service is registered.
function startPhone(args) {
  return new Promise((resolve, reject) => {
    const child = spawn('/usr/bin/python3', [path.join(sourceDir, 'tests/peers/android_phone.py'),
      '--lifetime', '170', ...args], { stdio: ['ignore', 'pipe', 'inherit'] });
    const lines = [];
    const timer = setTimeout(() => reject(new Error('the phone peer did not start')), 15000);
    readline.createInterface({ input: child.stdout }).on('line', (line) => {
      lines.push(line);
      if (line.startsWith('ANNOUNCED ')) {
        clearTimeout(timer);
        resolve({ child, lines });
      }
    });
    child.on('exit', (code) => reject(new Error(`the phone peer exited with ${code}`)));
  });
}

async function main() {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'velm-android-e2e-'));
  // A GSM modem that receives MMS is defined already; its MMS settings are the second half.
  fs.writeFileSync(path.join(dataDir, 'SMSGW.INI'), '[SMSGW]\nModem1=COM7:\n[Modem - COM7:]\n' +
    'RouteName=Lab modem\nReceiveSMS=Yes\nReceiveMMS=Yes\nMMSURL=mms.example.org/mmsc\n');
  fs.mkdirSync(path.join(dataDir, 'peers'));
  fs.writeFileSync(path.join(dataDir, 'peers', 'gprs'), '/dev/ttyUSB9\n115200\nuser "mms"\npassword "mms"\n');
  process.env.VELMSMS_PPP_PEERS = path.join(dataDir, 'peers');
  fs.writeFileSync(path.join(dataDir, 'MMSC.INI'), '');
  fs.mkdirSync(artifactDir, { recursive: true });
  if (!fs.existsSync('/usr/share/mobile-broadband-provider-info/serviceproviders.xml'))
    fail('mobile-broadband-provider-info is not installed (scripts/deps.sh)');

  const name = `Pixel E2E ${process.pid}`;
  const phone = await startPhone(['--name', name, '--id', 'e2e-device',
    '--mms-url', 'http://mms.example.net/mmsc', '--mms-proxy', '10.10.10.10:8080']);
  const { child, url } = await startConsole(program, dataDir);
  const browser = await launchChromium();
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  try {
    page.setDefaultTimeout(15000);
    await page.goto(url);
    await page.getByRole('tab', { name: 'SMSC' }).click();
    await page.getByRole('tabpanel').getByRole('button', { name: 'Add' }).click();
    const chooser = page.getByRole('dialog', { name: 'SMSC Connection Type' });
    await tick(chooser.getByRole('radio', { name: 'Android Phone' }));
    await chooser.getByRole('button', { name: 'OK' }).click();

    // Discovery runs while the dialog is open; the list takes new phones every 2 seconds.
    const add = page.getByRole('dialog', { name: 'Add Android Modem' });
    await add.waitFor();
    const opened = Date.now();
    const entry = add.getByRole('listbox', { name: 'Select from list:' }).getByRole('option', { name });
    await entry.waitFor({ timeout: 10000 });
    const seenAfter = Date.now() - opened;
    await page.screenshot({ path: path.join(artifactDir, 'android-discovered.png') });
    await entry.click();
    const typed = add.getByLabel('Or, enter IP address and port:');
    await until(async () => (await typed.inputValue()) === name);
    expectEqual(await typed.inputValue(), name, 'the chosen phone in the edit box');
    await add.getByRole('button', { name: 'Test and Add Modem' }).click();

    // The connection dialog follows, with the phone's defaults.
    const dlg = page.getByRole('dialog', { name: 'Android Modem Connection' });
    await dlg.waitFor();
    // The dialog's controls take the state its opening gave them in the next update.
    const defaults = dlg.getByRole('checkbox', { name: 'Use Default MMS Settings' });
    await page.waitForFunction((el) => el.checked, await defaults.elementHandle(), { timeout: 5000 })
      .catch(() => fail('"Use Default MMS Settings" is not checked'));
    await until(async () => (await dlg.getByLabel('MMS Server URL:').inputValue()) === 'http://mms.example.net/mmsc');
    expectEqual(await dlg.getByLabel('MMS Server URL:').inputValue(), 'http://mms.example.net/mmsc',
      'default MMS URL');
    expectEqual(await dlg.getByLabel('MMS Proxy (if required):').inputValue(), '10.10.10.10:8080',
      'default MMS proxy');
    if (!(await dlg.getByLabel('MMS Server URL:').isDisabled())) fail('URL editable over the defaults');

    // The operator's settings instead, from the real database.
    await defaults.click();
    await until(async () => !(await dlg.getByLabel('MMS Server URL:').isDisabled()));
    await dlg.getByRole('button', { name: 'Lookup Operator MMS Settings' }).click();
    const ops = page.getByRole('dialog', { name: 'Operator MMS Settings' });
    await ops.waitFor();
    await ops.getByLabel('Country:').selectOption({ label: 'Andorra' });
    await ops.getByLabel('Operator:').selectOption({ label: 'Andorra Telecom (Mobiland)' });
    await page.waitForFunction(() => document.body.textContent.includes('http://mms.ad/mmsc'));
    await ops.getByRole('button', { name: 'OK' }).click();
    await ops.waitFor({ state: 'detached' });
    await until(async () => (await dlg.getByLabel('MMS Server URL:').inputValue()) === 'http://mms.ad/mmsc');
    expectEqual(await dlg.getByLabel('MMS Server URL:').inputValue(), 'http://mms.ad/mmsc', 'operator URL');
    expectEqual(await dlg.getByLabel('MMS Proxy (if required):').inputValue(), '192.168.21.50:8080',
      'operator proxy');
    await page.screenshot({ path: path.join(artifactDir, 'android-settings.png') });
    await dlg.getByRole('button', { name: 'OK', exact: true }).click();

    const question = page.getByRole('alertdialog').filter({ hasText: 'send a test message' });
    await question.waitFor();
    await question.getByRole('button', { name: 'No' }).click();
    await question.waitFor({ state: 'detached' });

    const smsgw = fs.readFileSync(path.join(dataDir, 'SMSGW.INI'), 'utf8');
    const connection = `VelmSMSModem - ${name}`;
    expectEqual(sectionLines(smsgw, 'SMSGW'), ['Modem1=COM7:', `Modem2=${connection}`], 'connection list');
    const keys = sectionLines(smsgw, connection);
    for (const k of ['ReceiveSMS=Yes', 'VelmsmsModemMMSURL=http://mms.ad/mmsc',
      'VelmsmsModemMMSProxy=192.168.21.50:8080', 'ReceiveMMS=Yes'])
      if (!keys.includes(k)) fail(`[${connection}] lacks ${k}: ${keys.join(' | ')}`);
    const vasp = fs.readFileSync(path.join(dataDir, 'VASPOUT', name, 'VASP.INI'), 'utf8');
    expectEqual(sectionLines(vasp, 'VASP'), ['Protocol=MM1', `Server=velmsmsmodem_${name}`,
      'ForceSenderAddress=Yes', 'MMSVersion=1.2', 'VelmsmsModemMMSURL=http://mms.ad/mmsc',
      'VelmsmsModemMMSProxy=192.168.21.50:8080'], 'the VASP entry');
    const mmsc = fs.readFileSync(path.join(dataDir, 'MMSC.INI'), 'utf8');
    expectEqual(sectionLines(mmsc, 'Outbound MMS Routing'), [`${name}=*`], 'the MMS route');
    // The check asked the phone itself, and so did the connection dialog for its defaults.
    const asked = phone.lines.filter((l) => l === 'REQUEST GET /init HTTP/1.0').length;
    if (asked < 2) fail(`the phone was asked ${asked} times for /init: ${phone.lines.join(' | ')}`);

    // The modem's MMS settings: the full form, with the GPRS connection of libmmswap.so.
    const panel = page.getByRole('tabpanel');
    await panel.getByRole('option', { name: /Lab modem \(COM7:\)/ }).click();
    await panel.getByRole('button', { name: 'Properties' }).click();
    const modemDlg = page.getByRole('dialog', { name: 'Modem Connection' });
    await modemDlg.getByRole('button', { name: 'MMS Settings' }).click();
    const mms = page.getByRole('dialog', { name: 'MMS Settings' });
    await mms.waitFor();
    await until(async () => (await mms.getByLabel('MMS Server URL:').inputValue()) === 'mms.example.org/mmsc');
    expectEqual(await mms.getByLabel('MMS Server URL:').inputValue(), 'mms.example.org/mmsc', 'stored URL');
    await tick(mms.getByRole('checkbox', { name: 'Use Specific Network Connection (GPRS Modem)' }));
    await mms.getByLabel('Network Connection:').selectOption({ label: 'Modem: gprs' });
    const login = mms.getByLabel('Login Name:');
    await until(async () => (await login.inputValue()) === 'mms');
    expectEqual(await login.inputValue(), 'mms', 'login from the pppd peer');
    await mms.getByLabel('MMS Proxy Address:').fill('010.000.000.001');
    await mms.getByLabel('MMS APN:').fill('mms.example');
    await tick(mms.getByRole('radio', { name: 'Forward to E-Mail Address' }));
    // The address field follows its radio button in the row; it is the form's last text field.
    await mms.locator('input[type=text]').last().fill('mms@example.com');
    if (await mms.getByRole('radio', { name: 'Receive to MMS-IN Directory' }).isChecked())
      fail('two routing choices are checked at once');
    await page.screenshot({ path: path.join(artifactDir, 'mms-settings.png') });
    await mms.getByRole('button', { name: 'OK', exact: true }).click();
    await mms.waitFor({ state: 'detached' });
    await modemDlg.getByRole('button', { name: 'Cancel' }).click();
    await modemDlg.waitFor({ state: 'detached' });
    const after = fs.readFileSync(path.join(dataDir, 'SMSGW.INI'), 'utf8');
    expectEqual(sectionLines(after, 'Modem - COM7:'), ['RouteName=Lab modem', 'ReceiveSMS=Yes',
      'ReceiveMMS=Yes', 'MMSURL=mms.example.org/mmsc', 'MMSRouting=mms@example.com', 'UseDial=Yes',
      'WAPGatewayIP=10.0.0.1', 'DialUpProfile=Modem: gprs', 'APN=mms.example', 'APNLogin=mms',
      'APNPass=mms'], 'the modem\'s MMS settings');
    console.log(`phone listed ${seenAfter} ms after the dialog opened`);
  } finally {
    await browser.close();
    child.kill('SIGTERM');
    phone.child.kill('SIGTERM');
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
}

runTest(main);

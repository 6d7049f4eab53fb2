// Browser test of a test message followed to its outcome: Debian's Chromium, driven by
// playwright-core, against the console (velmsms-config) with the stand-in gateway service
// running and one SMPP connection to the SMPP peer of tests/peers (npm smpp), which accepts the
// first submit_sm and refuses the second as an invalid destination. From the SMSC page's Test:
// "Send Test SMS" shows "Status:  Waiting", the peer receives the message (number and text
// checked there), the dialog shows it sent; the second shows the refusal. The Service page's
// "SMS Sent:" and "SMS Failed:" counters each moved by one. Then, with the gateway stopped, the
// outbound queue viewer sorts three waiting requests and deletes one; the 2-Way page's viewers
// list received SMS and MMS, and an MMS picture is shown in the browser.
//
// Usage: node testmsg.e2e.js <velmsms-config> <source dir> <artifact dir>
'use strict';
const fs = require('fs');
const net = require('net');
const os = require('os');
const path = require('path');
const zlib = require('zlib');

const [program, sourceDir, artifactDir] = process.argv.slice(2);
const { launchChromium, fail, expectEqual, runTest, consoleAction, startConsole, startChild, sleep } =
  require(path.join(sourceDir, 'tests/e2e/lib.js'));

function freePort() {
  return new Promise((resolve) => {
    const srv = net.createServer();
    srv.listen(0, '127.0.0.1', () => { const { port } = srv.address(); srv.close(() => resolve(port)); });
  });
}

// A PNG picture of w x h pixels in two colours, made here so that the browser really decodes one.
function pngPicture(w, h) {
  const chunk = (type, data) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(zlib.crc32(body));
    return Buffer.concat([len, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(w, 0);
  header.writeUInt32BE(h, 4);
  header[8] = 8;  // bits per sample
  header[9] = 2;  // RGB
  const rows = [];
  for (let y = 0; y < h; y++) {
    const row = Buffer.alloc(1 + w * 3);
    for (let x = 0; x < w; x++) row.set((x + y) % 16 < 8 ? [200, 30, 30] : [30, 30, 200], 1 + x * 3);
    rows.push(row);
  }
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', header),
                        chunk('IDAT', zlib.deflateSync(Buffer.concat(rows))), chunk('IEND', Buffer.alloc(0))]);
}

// The submit_sm PDUs the peer has printed so far.
function submits(peer) {
  return peer.out.split('\n').filter((l) => l.includes('"pdu":"submit_sm"')).map((l) => JSON.parse(l));
}

async function waitForSubmits(peer, n) {
  for (let i = 0; i < 200 && submits(peer).length < n; i++) await sleep(50);
  const got = submits(peer);
  if (got.length < n) fail(`the peer received ${got.length} submit_sm, expected ${n}: ${peer.out}`);
  return got;
}

// The counter of a row of the Service page ("SMS Sent:"), today's column.
async function counter(panel, caption) {
  const cell = panel.getByText(caption, { exact: true }).locator('xpath=following-sibling::*[1]');
  return (await cell.textContent()).trim();
}

async function main() {
  if (process.getuid() !== 0) {
    console.log('not root: the gateway service cannot be installed; nothing to follow');
    return;
  }
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'velm-testmsg-e2e-'));
  fs.mkdirSync(artifactDir, { recursive: true });
  const peer = await startChild(['node', path.join(sourceDir, 'tests/peers/smpp_server.js'),
                                 '--submit', 'ok,invalid', '--lifetime', '170'],
                                {}, /LISTENING (\d+)/, 'SMPP peer');
  const smscPort = Number(peer.match[1]);
  const connection = `SMPP - 127.0.0.1:${smscPort}`;
  fs.writeFileSync(path.join(dataDir, 'SMSGW.INI'), [
    '[SMSGW]', `Modem1=${connection}`, 'IPAddress=127.0.0.1', `WebPort=${await freePort()}`,
    `SMPPPort=${await freePort()}`,
    `[${connection}]`, 'UserName=smppclient', 'Password=secret', '',
  ].join('\r\n'));
  fs.writeFileSync(path.join(dataDir, 'MMSC.INI'), '');

  consoleAction(program, dataDir, '/INSTALLSMSSERVICE', '/QUIET');
  const { child, url } = await startConsole(program, dataDir);
  const browser = await launchChromium();
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  try {
    page.setDefaultTimeout(10000);
    await page.goto(url);
    const panel = page.getByRole('tabpanel');
    await page.getByRole('tab', { name: 'Service', selected: true }).waitFor();
    await panel.getByText('Service is Active', { exact: true }).waitFor({ timeout: 30000 });
    const sentBefore = await counter(panel, 'SMS Sent:');
    const failedBefore = await counter(panel, 'SMS Failed:');

    await page.getByRole('tab', { name: 'SMSC' }).click();
    const smsc = page.getByRole('tabpanel');
    await smsc.getByRole('option', { name: new RegExp(connection.replace(/[.]/g, '\\.')) }).click();
    await smsc.getByRole('button', { name: 'Test' }).click();
    // Only the gateway is installed: the console offers the rest; No goes on without it.
    const offer = page.getByRole('alertdialog');
    await offer.getByText(/VelmSMS Services are not active/).waitFor();
    await offer.getByRole('button', { name: 'No' }).click();
    const dialog = page.getByRole('dialog', { name: `Send Test Message: ${connection}` });
    await dialog.waitFor();
    expectEqual(await dialog.getByRole('button', { name: 'Send Test MMS' }).isVisible(), false,
                'MMS button of an SMPP connection');
    const send = dialog.getByRole('button', { name: 'Send Test SMS' });
    const status = dialog.getByText(/^Status:/);
    await dialog.getByLabel('Phone Number:').fill('+4512345678');

    // Every text the status line takes is noted as the page shows it: the gateway may send the
    // message within a moment, so "Waiting" can be gone before a check could look again.
    await dialog.evaluate((box) => {
      window.statusSeen = [];
      const note = () => {
        for (const n of box.querySelectorAll('*')) {
          const t = n.childElementCount === 0 ? n.textContent : '';
          if (t.startsWith('Status:') && window.statusSeen[window.statusSeen.length - 1] !== t) window.statusSeen.push(t);
        }
      };
      new MutationObserver(note).observe(box, { subtree: true, childList: true, characterData: true });
    });

    // The first message: accepted by the peer.
    await send.click();
    const first = (await waitForSubmits(peer, 1))[0];
    expectEqual([first.destination_addr.replace(/^\+/, ''), first.short_message],
                ['4512345678', 'VelmSMS Test Message'], 'message at the peer');
    await dialog.getByText(/^Status:\s+OK -- Message Sent$/).waitFor();
    expectEqual(await status.textContent(), 'Status:  OK -- Message Sent', 'status once sent');
    expectEqual(await page.evaluate(() => window.statusSeen),
                ['Status:  Waiting', 'Status:  OK -- Message Sent'], 'status lines shown');
    await page.screenshot({ path: path.join(artifactDir, 'test-sms-sent.png') });

    // The second: refused as an invalid destination; the dialog gives the reason.
    await send.click();
    await waitForSubmits(peer, 2);
    await dialog.getByText(/^Status:\s+ERROR$/).waitFor();
    const detail = await dialog.getByText(/Invalid Dest/).textContent();
    if (!/ESME_RINVDSTADR/.test(detail)) fail(`failure text: ${detail}`);
    await page.screenshot({ path: path.join(artifactDir, 'test-sms-refused.png') });
    await dialog.getByRole('button', { name: 'OK' }).click();
    await dialog.waitFor({ state: 'detached' });

    // The Service page's counters moved by one each.
    await page.getByRole('tab', { name: 'Service' }).click();
    const service = page.getByRole('tabpanel');
    const plusOne = (before) => String((Number(before) || 0) + 1);
    for (let i = 0; i < 50 && (await counter(service, 'SMS Sent:')) !== plusOne(sentBefore); i++) await sleep(100);
    expectEqual(await counter(service, 'SMS Sent:'), plusOne(sentBefore), 'SMS Sent today');
    expectEqual(await counter(service, 'SMS Failed:'), plusOne(failedBefore), 'SMS Failed today');
    await page.screenshot({ path: path.join(artifactDir, 'service-counters.png') });

    // The outbound queue viewer from the Service page: with the gateway stopped, requests wait.
    await service.getByRole('button', { name: 'Stop', exact: true }).first().click();
    await service.getByText('Service is NOT Active', { exact: true }).waitFor({ timeout: 30000 });
    const queueDir = path.join(dataDir, 'Q');
    fs.mkdirSync(queueDir, { recursive: true });
    for (const [name, phone, user] of [['A.REQ', '+300', 'carol'], ['B.REQ', '+100', 'alice'], ['C.REQ', '+200', 'bob']])
      fs.writeFileSync(path.join(queueDir, name), `[SMS]\r\nPhoneNumber=${phone}\r\nSubmitUser=${user}\r\n`);
    await service.getByText('3', { exact: true }).first().waitFor();
    await service.getByRole('button', { name: 'View' }).first().click();
    const queue = page.getByRole('dialog', { name: 'Outbound SMS Queue' });
    await queue.getByText(/^Outbound SMS Message Queue:\s+3 messages$/).waitFor();
    await queue.getByRole('columnheader', { name: 'Recipient' }).click();
    const rows = queue.getByRole('row').filter({ hasText: '.REQ' });
    for (let i = 0; i < 50 && !(await rows.first().textContent()).includes('+100'); i++) await sleep(100);
    expectEqual((await rows.allTextContents()).map((t) => t.match(/\+\d{3}/)[0]), ['+100', '+200', '+300'],
                'rows sorted by recipient');
    await rows.filter({ hasText: '+200' }).click();
    await queue.getByRole('button', { name: 'Delete' }).click();
    const question = page.getByRole('alertdialog');
    await question.getByText('Delete Message?').waitFor();
    await page.screenshot({ path: path.join(artifactDir, 'queue-delete.png') });
    await question.getByRole('button', { name: 'Yes' }).click();
    await rows.filter({ hasText: '+200' }).waitFor({ state: 'detached' });
    expectEqual(fs.readdirSync(queueDir).sort(), ['A.REQ', 'B.REQ'], 'queue after the delete');
    await queue.getByRole('button', { name: 'Close', exact: true }).last().click();
    await queue.waitFor({ state: 'detached' });

    // The received message viewers from the 2-Way page, and an MMS picture shown in the browser.
    const smsIn = path.join(dataDir, 'SMS-IN');
    const mmsIn = path.join(dataDir, 'MMS-IN');
    fs.mkdirSync(smsIn, { recursive: true });
    fs.mkdirSync(path.join(mmsIn, 'm1'), { recursive: true });
    fs.writeFileSync(path.join(smsIn, 'A.IN'), '[SMS-IN]\r\nSender=+4479001\r\nPhoneNumber=+4412\r\nData=YES please\r\n');
    fs.writeFileSync(path.join(smsIn, 'B.SMS'), '[SMS-IN]\r\nSender=+4479002\r\nPhoneNumber=+4412\r\nbinary=yes\r\ndcs=08\r\nData=004100420043\r\n');
    fs.writeFileSync(path.join(mmsIn, 'm1', 'photo.png'), pngPicture(96, 64));
    fs.writeFileSync(path.join(mmsIn, 'm1.HDR'), 'From: +4479003/TYPE=PLMN\r\nTo: +4412\r\nSubject: holiday\r\n' +
                     'X-VelmMMS-Content-Location: m1\\photo.png;image/png;Name=photo\r\n');
    await page.getByRole('tab', { name: '2-Way' }).click();
    const twoWay = page.getByRole('tabpanel').filter({ hasText: 'Process Received SMS Messages' });
    await twoWay.getByRole('button', { name: 'View' }).first().click();
    const smsViewer = page.getByRole('dialog', { name: 'Received SMS Messages' });
    await smsViewer.getByText(/^Received SMS Messages:\s+2 messages$/).waitFor();
    await smsViewer.getByRole('row').filter({ hasText: 'ABC' }).waitFor();
    await smsViewer.getByRole('row').filter({ hasText: 'YES please' }).waitFor();
    await smsViewer.getByRole('button', { name: 'Close', exact: true }).last().click();
    await smsViewer.waitFor({ state: 'detached' });

    await twoWay.getByRole('button', { name: 'View' }).last().click();
    const mmsViewer = page.getByRole('dialog', { name: 'Received MMS Messages' });
    await mmsViewer.getByRole('row').filter({ hasText: 'holiday' }).dblclick();
    const details = page.getByRole('dialog', { name: 'MMS Message Details' });
    await details.getByRole('option', { name: /photo\.png \(image\/png\)/ }).waitFor();
    await details.getByRole('button', { name: 'View' }).click();
    const viewer = page.getByRole('dialog', { name: 'MMS Content Object' });
    const picture = viewer.getByRole('img', { name: 'photo.png' });
    await picture.waitFor();
    let shown = 0;
    for (let i = 0; i < 50 && !(shown = await picture.evaluate((img) => img.naturalWidth)); i++) await sleep(100);
    expectEqual(shown, 96, 'width of the picture the browser decoded');
    await page.screenshot({ path: path.join(artifactDir, 'mms-picture.png') });
    await viewer.getByRole('button', { name: 'Close', exact: true }).last().click();
    await details.getByRole('button', { name: 'OK' }).click();
    await mmsViewer.getByRole('button', { name: 'Close', exact: true }).last().click();
    await mmsViewer.waitFor({ state: 'detached' });

    // Files of the gateway's folders served for the media viewer and as downloads: a picture
    // with its media type, never a type that runs (HTML), and a download under its own name.
    const jpeg = path.join(dataDir, 'photo.jpg');
    fs.writeFileSync(jpeg, Buffer.from([0xff, 0xd8, 0xff, 0xe0, 0, 0x10]));
    const fileUrl = (query) => new URL(`/file?path=${encodeURIComponent(jpeg)}${query}`, page.url()).href;
    let r = await page.request.get(fileUrl('&type=image%2Fjpeg'));
    expectEqual([r.status(), r.headers()['content-type']], [200, 'image/jpeg'], 'picture served');
    r = await page.request.get(fileUrl('&type=text%2Fhtml'));
    expectEqual(r.headers()['content-type'], 'image/jpeg', 'a page type is never taken');
    r = await page.request.get(fileUrl('&download=1'));
    expectEqual([r.headers()['content-type'], r.headers()['content-disposition']],
                ['application/octet-stream', 'attachment; filename="photo.jpg"'], 'download');
    r = await page.request.get(new URL(`/file?path=${encodeURIComponent('/etc/passwd')}&download=1`, page.url()).href);
    expectEqual(r.status(), 403, 'a file outside the gateway folders');
  } catch (e) {
    await page.screenshot({ path: path.join(artifactDir, 'failure.png') }).catch(() => {});
    throw e;
  } finally {
    await browser.close();
    child.kill('SIGTERM');
    peer.child.kill('SIGTERM');
    consoleAction(program, dataDir, '/REMOVESMSSERVICE', '/QUIET');
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
}

runTest(main);

// A real SMPP client for the gateway's SMPP server, on the npm "smpp" package:
//
//   node smpp_client.js --port N --user ID --password PW [--bind transceiver|transmitter|receiver]
//                       [--lifetime SECONDS]
//
// Prints "BOUND <status>" with the bind response's command status, then stays bound until the
// server ends the session ("UNBIND" when it asked, then "CLOSED") or the lifetime passes. A
// refused bind prints its status and then "CLOSED". Exits by itself after --lifetime seconds
// (default 120), so a crashed test leaves nothing behind.
'use strict';
const path = require('path');
const smpp = require(path.join(__dirname, '../peers/node_modules/smpp'));

const args = { port: 0, user: '', password: '', bind: 'transceiver', lifetime: 120 };
for (let i = 2; i < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];

const session = smpp.connect({ url: `smpp://127.0.0.1:${args.port}`, auto_enquire_link_period: 0 });
let closed = false;
function end() {
  if (closed) return;
  closed = true;
  console.log('CLOSED');
  process.exit(0);
}
session.on('error', (e) => { console.log(`ERROR ${e.code || e.message}`); end(); });
session.on('close', end);
session.on('unbind', (pdu) => {
  console.log('UNBIND');
  session.send(pdu.response());
  setTimeout(() => session.close(), 100);
});
session.on('connect', () => {
  session[`bind_${args.bind}`]({ system_id: args.user, password: args.password }, (pdu) => {
    console.log(`BOUND ${pdu.command_status}`);
  });
});
setTimeout(() => { console.log('LIFETIME'); process.exit(0); }, Number(args.lifetime) * 1000);

// An SMSC for the SMPP tests, on the npm "smpp" package's server, plain or over TLS.
//
//   node smpp_server.js [--host ADDR] [--port N] [--key FILE --cert FILE] [--mode MODE]
//                       [--user ID --password PW] [--lifetime SECONDS] [--submit ANSWERS]
//
// Listens on 127.0.0.1 or the loopback address given (::1), port 0 = any free port, and prints "LISTENING <port>" once ready.
// Then prints one JSON line per event the test checks: every PDU received ({"pdu": name, ...
// fields}) and the TLS server name a client asked for ({"servername": ...}).
// Modes, for the ways real servers fail:
//   normal         binds when system id and password match (ESME_RINVSYSID / ESME_RINVPASWD)
//   chatty         before answering a bind sends enquire_link and a deliver_sm, and answers the
//                  bind only after the client responded to both
//   nack           answers every bind with generic_nack ESME_RINVCMDID
//   mismatch       answers every bind with a response of another command (bind_receiver_resp to
//                  a transmitter bind, bind_transmitter_resp otherwise)
//   silent         accepts the TCP connection and never sends anything
//   close          closes every connection at once
//   garbage        answers whatever arrives with an HTTP error, as a web server on the port would
// --submit: how submit_sm is answered, a comma-separated list taken one per submit, its last
// answer repeating: ok (a message id "npm-<seq>"), throttle (ESME_RTHROTTLED), invalid
// (ESME_RINVDSTADR) or silent (no answer at all). Default: ok. Each submit_sm line carries the
// answer given (answer); its short_message is the text as its data_coding decodes it.
// Exits by itself after --lifetime seconds (default 120), so a crashed test leaves nothing.
'use strict';
const smpp = require('smpp');
const net = require('net');
const fs = require('fs');

const args = { host: '127.0.0.1', port: 0, mode: 'normal', user: 'smppclient', password: 'secret', lifetime: 120, submit: 'ok' };
for (let i = 2; i < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];

function emit(obj) { process.stdout.write(JSON.stringify(obj) + '\n'); }

const tls = args.key && args.cert;
const submitAnswers = String(args.submit).split(',');
let submits = 0;
const nextSubmitAnswer = () => submitAnswers[Math.min(submits++, submitAnswers.length - 1)];
const BIND_COMMANDS = ['bind_transmitter', 'bind_receiver', 'bind_transceiver'];

function handleSession(session) {
  emit({ connected: session.socket.remotePort });
  if (tls && session.socket.servername !== undefined) emit({ servername: session.socket.servername || '' });
  let pendingBind = null;
  let waiting = 0;
  const finishBind = () => {
    const pdu = pendingBind;
    pendingBind = null;
    let status = 0;
    if (pdu.system_id !== args.user) status = smpp.ESME_RINVSYSID;
    else if (pdu.password !== args.password) status = smpp.ESME_RINVPASWD;
    session.send(pdu.response({ command_status: status, system_id: 'npm-smsc' }));
  };
  session.on('error', () => {});
  session.on('pdu', (pdu) => {
    const fields = { pdu: pdu.command, seq: pdu.sequence_number, status: pdu.command_status };
    for (const k of ['system_id', 'system_type', 'interface_version', 'addr_ton', 'addr_npi', 'address_range',
                     'source_addr', 'source_addr_ton', 'source_addr_npi', 'destination_addr', 'dest_addr_ton',
                     'dest_addr_npi', 'data_coding'])
      if (pdu[k] !== undefined) fields[k] = pdu[k];
    if (pdu.short_message !== undefined) fields.short_message = String(pdu.short_message.message !== undefined ? pdu.short_message.message : pdu.short_message);
    if (pdu.command === 'submit_sm') fields.answer = nextSubmitAnswer();
    if (pdu.message_payload !== undefined) fields.message_payload_length = String(pdu.message_payload.message !== undefined ? pdu.message_payload.message : pdu.message_payload).length;
    emit(fields);
    if (BIND_COMMANDS.includes(pdu.command)) {
      if (args.mode === 'nack') {
        session.send(new smpp.PDU('generic_nack', { sequence_number: pdu.sequence_number, command_status: smpp.ESME_RINVCMDID }));
        return;
      }
      if (args.mode === 'mismatch') {
        const other = pdu.command === 'bind_transmitter' ? 'bind_receiver_resp' : 'bind_transmitter_resp';
        session.send(new smpp.PDU(other, { sequence_number: pdu.sequence_number, system_id: 'npm-smsc' }));
        return;
      }
      pendingBind = pdu;
      if (args.mode === 'chatty') {
        waiting = 2;
        session.enquire_link();
        session.deliver_sm({ source_addr: '4915100000000', destination_addr: '1234', short_message: 'kept by the SMSC' });
        return;
      }
      finishBind();
    } else if (pdu.command === 'enquire_link_resp' || pdu.command === 'deliver_sm_resp' || pdu.command === 'generic_nack') {
      if (pendingBind && --waiting === 0) finishBind();
    } else if (pdu.command === 'submit_sm') {
      const answer = fields.answer;
      if (answer === 'throttle') session.send(pdu.response({ command_status: smpp.ESME_RTHROTTLED }));
      else if (answer === 'invalid') session.send(pdu.response({ command_status: smpp.ESME_RINVDSTADR }));
      else if (answer !== 'silent') session.send(pdu.response({ message_id: 'npm-' + pdu.sequence_number }));
    } else if (pdu.command === 'enquire_link') {
      session.send(pdu.response());
    } else if (pdu.command === 'unbind') {
      session.send(pdu.response());
      session.close();
    }
  });
}

let server;
if (args.mode === 'silent' || args.mode === 'close' || args.mode === 'garbage') {
  server = net.createServer((sock) => {
    emit({ accepted: true });
    sock.on('error', () => {});
    if (args.mode === 'close') sock.destroy();
    if (args.mode === 'garbage') sock.once('data', () => sock.end('HTTP/1.0 400 Bad Request\r\nContent-Length: 0\r\n\r\n'));
  });
} else if (tls) {
  server = smpp.createServer({ key: fs.readFileSync(args.key), cert: fs.readFileSync(args.cert) }, handleSession);
  server.on('tlsClientError', (err) => emit({ tlsClientError: err.code || String(err) }));
} else {
  server = smpp.createServer(handleSession);
}
server.listen(Number(args.port), args.host, () => {
  process.stdout.write('LISTENING ' + server.address().port + '\n');
});
setTimeout(() => process.exit(0), Number(args.lifetime) * 1000).unref();
process.on('SIGTERM', () => process.exit(0));

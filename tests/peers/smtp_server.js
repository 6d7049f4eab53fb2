// SMTP test server on loopback: npm "smtp-server", optionally with STARTTLS or TLS from the first
// byte (a given certificate) and AUTH LOGIN against one user. Prints "LISTENING <port>", then one
// line per event so that a test can check what arrived:
//   AUTH <user> ok|refused
//   MAIL from=<address> to=<address>,<address> secure=0|1 user=<name or -> data=<hex of the data>
// Usage: node smtp_server.js [--starttls KEY CERT | --implicit KEY CERT] [--auth USER PASS]
//                            [--refuse-rcpt ADDRESS] [--slow MS] [--lifetime SECONDS]
// --slow answers each RCPT TO and the end of the data only after MS milliseconds, as a busy
// server does, so that a client's progress can be watched.
'use strict';
const fs = require('fs');
const { SMTPServer } = require('smtp-server');

const args = process.argv.slice(2);
let tls = null;
let implicit = false;
let auth = null;
let refuse = null;
let lifetime = 120;
let slow = 0;
for (let i = 0; i < args.length; i++) {
    if (args[i] === '--starttls' || args[i] === '--implicit') {
        implicit = args[i] === '--implicit';
        tls = { key: fs.readFileSync(args[i + 1]), cert: fs.readFileSync(args[i + 2]) };
        i += 2;
    } else if (args[i] === '--auth') {
        auth = { user: args[i + 1], pass: args[i + 2] };
        i += 2;
    } else if (args[i] === '--refuse-rcpt') {
        refuse = args[++i];
    } else if (args[i] === '--slow') {
        slow = Number(args[++i]);
    } else if (args[i] === '--lifetime') {
        lifetime = Number(args[++i]);
    }
}

const disabled = [];
if (!tls || implicit) disabled.push('STARTTLS');
if (!auth) disabled.push('AUTH');

const options = {
    secure: implicit,
    disabledCommands: disabled,
    authMethods: ['LOGIN', 'PLAIN'],
    authOptional: !auth,
    allowInsecureAuth: true,
    logger: false,
    onAuth(a, session, cb) {
        const ok = auth && a.username === auth.user && a.password === auth.pass;
        console.log('AUTH ' + a.username + (ok ? ' ok' : ' refused'));
        if (!ok) return cb(new Error('Invalid username or password'));
        cb(null, { user: a.username });
    },
    onRcptTo(address, session, cb) {
        if (refuse && address.address === refuse) {
            const e = new Error('No such user here');
            e.responseCode = 550;
            return cb(e);
        }
        setTimeout(cb, slow);
    },
    onData(stream, session, cb) {
        const chunks = [];
        stream.on('data', (c) => chunks.push(c));
        stream.on('end', () => {
            const from = session.envelope.mailFrom ? session.envelope.mailFrom.address : '';
            const to = session.envelope.rcptTo.map((r) => '<' + r.address + '>').join(',');
            console.log('MAIL from=<' + from + '> to=' + to + ' secure=' + (session.secure ? 1 : 0) +
                        ' user=' + (session.user || '-') +
                        ' data=' + Buffer.concat(chunks).toString('hex'));
            setTimeout(() => cb(null, 'Queued'), slow);
        });
    },
};
if (tls) Object.assign(options, tls);
const server = new SMTPServer(options);
server.on('error', (e) => console.error('smtp-server: ' + e.message));
server.listen(0, '127.0.0.1', () => {
    console.log('LISTENING ' + server.server.address().port);
});
setTimeout(() => process.exit(0), lifetime * 1000).unref();
// Keep running until the lifetime ends or the test stops the process.
setInterval(() => {}, 1 << 30);

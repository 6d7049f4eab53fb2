#!/usr/bin/env python3
"""A CIMD2 message centre for the tests, written from the public CIMD2 specification.

  python3 cimd_smsc.py [--port N] [--mode MODE] [--account USER:PASSWORD ...] [--code N]
                       [--delay-ms MS] [--lifetime SECONDS]

Listens on 127.0.0.1 (port 0 = any free port), prints "LISTENING <port>", then one JSON line per
packet received: {"op": 1, "number": 1, "params": {"010": ...}, "checksum": "present"|"absent",
"checksum_ok": true, "user": ..., "password": ...}. Logins (01) succeed for the accounts given,
else error 100; logouts (02) are answered and end the connection. Submits (03) are answered as
--submit says (ok: destination and a time stamp, an error code, silent), their user data read
back as "text" (033, or 034 as UCS-2 with data coding 030 = 8). A packet with a wrong checksum
gets a nack (99).
"""
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import ucp_cimd_peer as peer  # noqa: E402

MODES = {
    'refuse': 'refuses every login with error --code, or the number the user name ends in (900)',
    'general': 'answers the login with a general error response (98) carrying that code',
    'nack': 'answers the login with a nack (99)',
    'badchecksum': 'answers with a wrong checksum',
    'nochecksum': 'answers without a checksum (which CIMD2 allows)',
    'wrongnumber': 'answers with another packet number',
    'otherop': 'answers the login with a submit message response (53)',
    'deliver': 'sends a deliver message (20) before it answers the login',
}


def checksum(data):
    return b'%02X' % (sum(data) & 0xFF)


def packet(op, number, params=(), with_checksum=True, checksum_override=None):
    data = peer.STX + ('%02d:%03d\t' % (op, number % 1000)).encode('latin-1')
    for code, value in params:
        data += ('%03d:%s\t' % (code, value)).encode('latin-1')
    if with_checksum:
        data += checksum_override or checksum(data)
    return data + peer.ETX


class Cimd(peer.Protocol):
    name = 'CIMD'

    def describe(self, raw):
        text = raw[1:-1].decode('latin-1')
        info = {'raw': text}
        try:
            info.update(op=int(text[0:2]), number=int(text[3:6]))
        except ValueError:
            info['malformed'] = True
            return info
        items = text.split('\t')
        trailer = items[-1]
        info['params'] = {item[:3]: item[4:] for item in items[1:-1]}
        info['checksum'] = 'present' if trailer else 'absent'
        body = raw[:raw.rfind(b'\t') + 1]
        info['checksum_ok'] = not trailer or checksum(body) == trailer.upper().encode('latin-1')
        if info['op'] == 3:
            params = info['params']
            if '033' in params:
                info['text'] = params['033']
            elif '034' in params:
                data = bytes.fromhex(params['034'])
                info['dcs'] = int(params.get('030', '0'))
                info['text'] = data.decode('utf-16-be') if info['dcs'] == 8 else data.hex().upper()
        if info['op'] == 1:
            info['user'] = info['params'].get('010')
            info['password'] = info['params'].get('011')
        return info

    def flood_start(self):
        return peer.STX + b'51:001\t'

    def login_ok(self, info, args):
        return packet(info.get('op', 1) + 50, info.get('number', 1))

    def answer(self, info, args):
        if info.get('malformed'):
            return [packet(99, 0)], False
        op, number, mode = info['op'], info['number'], args.mode
        if not info['checksum_ok']:
            return [packet(99, number)], False
        if op == 2:
            return [packet(52, number)], True
        if op == 3:
            # A submit is taken (with destination and time stamp), refused or left unanswered.
            answer = peer.next_submit_answer(args)
            if answer == 'silent':
                return [], False
            if isinstance(answer, int):
                return [packet(53, number, [(900, str(answer))])], False
            stamp = '%012d' % (261213000000 + args.submits)
            return [packet(53, number, [(21, info['params'].get('021', '')), (60, stamp)])], False
        if op != 1:
            return [packet(op + 50, number)], False
        if mode == 'refuse':
            code = peer.refusal_code(args, info.get('user'), 3, 100)
            return [packet(51, number, [(900, str(code)), (901, 'refused by the test')])], False
        if mode == 'general':
            code = peer.refusal_code(args, info.get('user'), 3, 100)
            return [packet(98, number, [(900, str(code))])], False
        if mode == 'nack':
            return [packet(99, number)], False
        if mode == 'badchecksum':
            return [packet(51, number, checksum_override=b'00')], False
        if mode == 'nochecksum':
            return [packet(51, number, with_checksum=False)], False
        if mode == 'wrongnumber':
            return [packet(51, number + 2)], False
        if mode == 'otherop':
            return [packet(53, number)], False
        if mode == 'deliver':
            deliver = packet(20, 2, [(21, '1234'), (23, '4915100000000'), (33, 'kept')])
            return [deliver, self.login_ok(info, args)], False
        ok = args.accounts.get(info.get('user')) == info.get('password')
        return [self.login_ok(info, args) if ok else packet(51, number, [(900, '100')])], False


if __name__ == '__main__':
    peer.serve(Cimd(), peer.parse_args('CIMD2 test message centre', 'cimduser:secret', MODES))

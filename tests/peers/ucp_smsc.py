#!/usr/bin/env python3
"""A UCP/EMI message centre for the tests, written from the public UCP/EMI specification.

  python3 ucp_smsc.py [--port N] [--mode MODE] [--account USER:PASSWORD ...] [--code N]
                      [--delay-ms MS] [--lifetime SECONDS]

Listens on 127.0.0.1 (port 0 = any free port), prints "LISTENING <port>", then one JSON line per
frame received: {"op": 60, "kind": "O", "trn": 1, "fields": [...], "checksum_ok": true,
"user": ..., "password": ...} (user and password decoded from an operation 60). Sessions
(operation 60) succeed for the accounts given; alerts (31) are acknowledged; submits (51) are
answered as --submit says (ok, an error code, silent), each read back as "adc", "oadc", "mt" and
"text" (IRA, or UCS-2 data with XSer data coding 08).
A frame with a wrong checksum gets error 01, a wrong login error 07.
"""
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import ucp_cimd_peer as peer  # noqa: E402

MODES = {
    'refuse': 'refuses every login with error --code (or the number the user name ends in)',
    'nack': 'refuses the login without an error code',
    'badchecksum': 'answers with a wrong checksum',
    'wrongtrn': 'answers with another transaction number',
    'otherop': 'answers the login as if it were a submit (51)',
    'deliver': 'sends a deliver short message (52) before it answers the login',
    'longlen': 'answers with a length that announces more than comes',
    'shortlen': 'answers with a length that announces less than comes',
    'letterlen': 'answers with a length that is not digits',
}


def checksum(body):
    return b'%02X' % (sum(body) & 0xFF)


def frame(trn, kind, op, fields, length_override=None, checksum_override=None):
    rest = ('%s/%02d/' % (kind, op) + ''.join(f + '/' for f in fields)).encode('latin-1')
    length = 2 + 1 + 5 + 1 + len(rest) + 2
    head = '%02d/%s/' % (trn % 100, length_override or '%05d' % length)
    body = head.encode('latin-1') + rest
    return peer.STX + body + (checksum_override or checksum(body)) + peer.ETX


class Ucp(peer.Protocol):
    name = 'UCP'

    def describe(self, raw):
        text = raw[1:-1].decode('latin-1')
        info = {'raw': text}
        parts = text.split('/')
        try:
            info.update(trn=int(parts[0]), length=int(parts[1]), kind=parts[2], op=int(parts[3]))
        except (IndexError, ValueError):
            info['malformed'] = True
            return info
        info['fields'] = parts[4:-1]
        info['length_ok'] = info['length'] == len(text)
        info['checksum_ok'] = checksum(raw[1:-3]) == raw[-3:-1].upper()
        if info['op'] == 51 and len(info['fields']) >= 31:
            f = info['fields']
            info.update(adc=f[0], oadc=f[1], mt=f[18], xser=f[30])
            try:
                if f[18] == '3':
                    info['text'] = bytes.fromhex(f[20]).decode('latin-1')
                elif f[18] == '4':
                    data = bytes.fromhex(f[20])
                    info['nb'] = f[19]
                    info['data'] = data.hex().upper()
                    xser, i = f[30], 0
                    while i + 4 <= len(xser):  # type, length, value: two hex digits an octet
                        kind, size = int(xser[i:i + 2], 16), int(xser[i + 2:i + 4], 16)
                        if kind == 2:
                            info['dcs'] = int(xser[i + 4:i + 6], 16)
                        i += 4 + 2 * size
                    if info.get('dcs') == 8:
                        info['text'] = data.decode('utf-16-be')
            except ValueError:
                info['not_hex'] = True
        if info['op'] == 60 and len(info['fields']) >= 5:
            info['user'] = info['fields'][0]
            try:
                info['password'] = bytes.fromhex(info['fields'][4]).decode('latin-1')
            except ValueError:
                info['password_not_hex'] = True
        return info

    def flood_start(self):
        return peer.STX + b'01/99999/R/60/A/'

    def login_ok(self, info, args):
        return frame(info.get('trn', 0), 'R', info.get('op', 60), ['A', ''])

    def answer(self, info, args):
        if info.get('malformed') or info.get('kind') != 'O':
            return [frame(0, 'R', 0, ['N', '02', 'syntax error'])], False
        trn, op, mode = info['trn'], info['op'], args.mode
        if not info['checksum_ok']:
            return [frame(trn, 'R', op, ['N', '01', ''])], False
        if op == 51:
            # A submit is taken (MVP before SM: the reference), refused or left unanswered.
            answer = peer.next_submit_answer(args)
            if answer == 'silent':
                return [], False
            if isinstance(answer, int):
                return [frame(trn, 'R', 51, ['N', '%02d' % answer, ''])], False
            return [frame(trn, 'R', 51, ['A', '', info['fields'][0] + ':%d' % args.submits])], False
        if op != 60:
            return [frame(trn, 'R', op, ['A', ''])], False
        if mode == 'refuse':
            code = peer.refusal_code(args, info.get('user'), 2, 7)
            return [frame(trn, 'R', 60, ['N', '%02d' % code, ''])], False
        if mode == 'nack':
            return [frame(trn, 'R', 60, ['N', '', ''])], False
        if mode == 'badchecksum':
            return [frame(trn, 'R', 60, ['A', ''], checksum_override=b'00')], False
        if mode == 'wrongtrn':
            return [frame(trn + 1, 'R', 60, ['A', ''])], False
        if mode == 'otherop':
            return [frame(trn, 'R', 51, ['A', '', ''])], False
        if mode == 'deliver':
            deliver = frame(50, 'O', 52, ['1234', '4915100000000'] + [''] * 16 + ['3', '',
                                                                                    '6B657074'])
            return [deliver, self.login_ok(info, args)], False
        if mode == 'longlen':
            return [frame(trn, 'R', 60, ['A', ''], length_override='00099')], False
        if mode == 'shortlen':
            return [frame(trn, 'R', 60, ['A', ''], length_override='00017')], False
        if mode == 'letterlen':
            return [frame(trn, 'R', 60, ['A', ''], length_override='0001X')], False
        # normal
        ok = args.accounts.get(info.get('user')) == info.get('password')
        return [self.login_ok(info, args) if ok else frame(trn, 'R', 60, ['N', '07', ''])], False


if __name__ == '__main__':
    peer.serve(Ucp(), peer.parse_args('UCP/EMI test message centre', '4930123456:secret', MODES))

"""What the UCP/EMI and CIMD2 test message centres share: the command line, the account table,
the listening socket with one thread per client, the JSON lines the tests read, the lifetime,
and the ways a broken message centre answers (which do not depend on the protocol).

A protocol module gives serve() a Protocol: how to cut frames from the byte stream, what a
received frame says (for the JSON line), and the answer a frame gets in each of its own modes.
"""
import argparse
import json
import os
import random
import socket
import sys
import threading
import time

STX = b'\x02'
ETX = b'\x03'

# Modes every peer knows; a protocol adds its own.
COMMON_MODES = {
    'normal': 'accepts the logins of the account table and refuses others',
    'silent': 'accepts the connection, reads, never answers',
    'close': 'closes every connection at once',
    'closelogin': 'accepts the login, then closes the connection',
    'garbage': 'answers the first request with an HTTP error, as a web server on the port would',
    'binary': 'answers the first request with binary bytes that are no frame',
    'flood': 'answers the first request with a megabyte that never reaches ETX',
    'cut': 'sends the first half of its answer, then closes the connection',
    'slow': 'answers after --delay-ms milliseconds',
    'trickle': 'sends its answer one byte at a time',
}

_print_lock = threading.Lock()


def emit(obj):
    with _print_lock:
        sys.stdout.write(json.dumps(obj) + '\n')
        sys.stdout.flush()


def parse_args(description, default_account, protocol_modes):
    modes = dict(COMMON_MODES, **protocol_modes)
    p = argparse.ArgumentParser(
        description=description, formatter_class=argparse.RawDescriptionHelpFormatter,
        epilog='modes:\n' + '\n'.join('  %-12s %s' % kv for kv in modes.items()))
    p.add_argument('--host', default='127.0.0.1')
    p.add_argument('--port', type=int, default=0)
    p.add_argument('--mode', default='normal', choices=sorted(modes))
    p.add_argument('--account', action='append', default=[],
                   help='user:password that may log in (repeatable); default ' + default_account)
    p.add_argument('--code', type=int, default=0,
                   help='the error code of the refuse mode; 0: the number the user name ends in')
    p.add_argument('--delay-ms', type=int, default=3000, help='the delay of the slow mode')
    p.add_argument('--lifetime', type=float, default=120, help='seconds until the peer exits')
    p.add_argument('--submit', default='ok',
                   help='answers to submitted messages in turn, the last repeating: ok, silent '
                        '(no answer) or an error code')
    args = p.parse_args()
    args.submit_answers = args.submit.split(',')
    args.submits = 0
    args.accounts = dict(a.split(':', 1) for a in (args.account or [default_account]))
    return args


class Protocol:
    """What serve() asks of a protocol module."""
    name = ''

    def take(self, buffer):
        """(frame, rest) when buffer starts with a whole frame, else (None, buffer)."""
        start = buffer.find(STX)
        if start < 0:
            return None, b''
        end = buffer.find(ETX, start)
        if end < 0:
            return None, buffer[start:]
        return buffer[start:end + 1], buffer[end + 1:]

    def describe(self, frame):
        """The JSON line for a received frame."""
        raise NotImplementedError

    def answer(self, info, args):
        """(bytes to send, close afterwards) for a received frame in the protocol's modes."""
        raise NotImplementedError

    def login_ok(self, info, args):
        """A positive answer to info's request (closelogin, slow and cut use it)."""
        raise NotImplementedError


def next_submit_answer(args):
    """The answer to the next submitted message: 'ok', 'silent' or an error code (int)."""
    answer = args.submit_answers[min(args.submits, len(args.submit_answers) - 1)]
    args.submits += 1
    return int(answer) if answer.isdigit() else answer


def refusal_code(args, user, digits, default):
    """The code the refuse mode answers a login with: --code, or the last digits of the user
    name, or default when it ends in none."""
    if args.code:
        return args.code
    found = ''
    for c in reversed(user or ''):
        if not c.isdigit():
            break
        found = c + found
    return int(found[-digits:]) if found else default


def _answer_common(proto, info, args, conn):
    """Handles the protocol-independent modes; False when the protocol's answer is wanted."""
    mode = args.mode
    if mode == 'silent':
        return True
    if mode == 'garbage':
        conn.sendall(b'HTTP/1.0 400 Bad Request\r\nContent-Length: 0\r\n\r\n')
        conn.close()
        return True
    if mode == 'binary':
        rng = random.Random(13)
        conn.sendall(bytes(rng.randrange(0x80, 0x100) for _ in range(64)))
        return True
    if mode == 'flood':
        conn.sendall(proto.flood_start() + b'A' * (1 << 20))
        return True
    if mode == 'cut':
        whole = proto.login_ok(info, args)
        conn.sendall(whole[:len(whole) // 2])
        conn.close()
        return True
    if mode == 'slow':
        time.sleep(args.delay_ms / 1000.0)
        conn.sendall(proto.login_ok(info, args))
        return True
    if mode == 'trickle':
        for b in proto.login_ok(info, args):
            conn.sendall(bytes([b]))
            time.sleep(0.002)
        return True
    if mode == 'closelogin':
        conn.sendall(proto.login_ok(info, args))
        time.sleep(0.05)
        conn.close()
        return True
    return False


def _client(proto, args, conn, peer_port):
    emit({'connected': peer_port})
    if args.mode == 'close':
        conn.close()
        return
    buffer = b''
    try:
        while True:
            data = conn.recv(65536)
            if not data:
                emit({'closed': peer_port})
                break
            buffer += data
            while True:
                frame, buffer = proto.take(buffer)
                if frame is None:
                    break
                info = proto.describe(frame)
                emit(info)
                if _answer_common(proto, info, args, conn):
                    continue
                reply, close = proto.answer(info, args)
                for piece in reply:
                    conn.sendall(piece)
                if close:
                    conn.close()
                    return
    except OSError:
        pass
    finally:
        try:
            conn.close()
        except OSError:
            pass


def serve(proto, args):
    family = socket.AF_INET6 if ':' in args.host else socket.AF_INET
    listener = socket.socket(family, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((args.host, args.port))
    listener.listen(16)
    print('LISTENING %d' % listener.getsockname()[1], flush=True)
    # The lifetime ends the process whatever its clients do, so a crashed test leaves nothing.
    threading.Timer(args.lifetime, lambda: os._exit(0)).start()
    while True:
        conn, addr = listener.accept()
        threading.Thread(target=_client, args=(proto, args, conn, addr[1]), daemon=True).start()

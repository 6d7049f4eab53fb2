#!/usr/bin/env python3
"""A Telnet modem server for the tests that plays a script: greetings, option requests, login
prompts, misbehaviour, and then, when told, the AT modem peer behind it.

    telnet_server.py --script JSON [--modem TTY] [--lifetime SECONDS]

It listens on 127.0.0.1 at a free port, prints "LISTENING <port>", takes one connection and
plays the script (a JSON list of steps) to it. It prints one JSON line per event:
  {"got": "DO 3"}         a Telnet command the client sent (verb and option number)
  {"data": "..."}         data the client sent (decoded: IAC IAC is one 255), per read
  {"closed": true}        the client closed the connection
  {"hungup": true}        the script closed it
  {"loops": n}            how often it asked again in "insist" mode, at the end
and ends once the client has gone (or at its lifetime).

Steps (texts are sent as latin-1, so "\\u00ff" is the byte 255; nothing is escaped: a step
sends exactly its bytes):
  {"send": TEXT}                    send the bytes
  {"pause": MS}                     wait
  {"expect": TEXT, "timeout": S}    wait until the client's data (since the last expect)
                                    holds TEXT; when it does not come, print
                                    {"missed": TEXT} and go on
  {"repeat": N, "steps": [...]}     play the steps N times (-1: until the client goes)
  {"insist": true}                  from now on answer every WONT x with DO x and every DONT x
                                    with WILL x again: a negotiation loop
  {"trickle": TEXT, "every": MS}    send TEXT again and again until the client goes
  {"relay": true}                   pass data both ways between the client and --modem (data
                                    bytes 255 escaped towards the client) until one side ends
  {"close": true}                   close the connection
After the last step it reads until the client closes.
"""

import argparse
import json
import os
import select
import socket
import sys
import termios
import threading
import time
import tty

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
NAMES = {DONT: "DONT", DO: "DO", WONT: "WONT", WILL: "WILL"}


def log(**event):
    print(json.dumps(event), flush=True)


class Connection:
    def __init__(self, sock):
        self.sock = sock
        self.lock = threading.Condition()
        self.data = bytearray()  # client data since the last expect
        self.closed = False
        self.insist = False
        self.loops = 0
        self.relay_fd = None
        self.state = 0  # 0 data, 1 after IAC, 2 option of verb, 3 in SB, 4 IAC in SB
        self.verb = 0

    def send(self, data):
        try:
            self.sock.sendall(data)
        except OSError:
            self.mark_closed()

    def mark_closed(self):
        with self.lock:
            if not self.closed:
                self.closed = True
                log(closed=True)
            self.lock.notify_all()

    # ---- the client's bytes ----------------------------------------------------------------
    def command(self, verb, option):
        log(got="%s %d" % (NAMES[verb], option))
        if self.insist and verb in (WONT, DONT):
            self.loops += 1
            self.send(bytes([IAC, DO if verb == WONT else WILL, option]))

    def decode(self, chunk):
        out = bytearray()
        for b in chunk:
            if self.state == 0:
                if b == IAC:
                    self.state = 1
                else:
                    out.append(b)
            elif self.state == 1:
                if b == IAC:
                    out.append(b)
                    self.state = 0
                elif b in NAMES:
                    self.verb = b
                    self.state = 2
                elif b == SB:
                    self.state = 3
                else:
                    self.state = 0
            elif self.state == 2:
                self.command(self.verb, b)
                self.state = 0
            elif self.state == 3:
                if b == IAC:
                    self.state = 4
            elif self.state == 4:
                self.state = 0 if b == SE else 3
        return bytes(out)

    def reader(self):
        while True:
            try:
                chunk = self.sock.recv(4096)
            except OSError:
                chunk = b""
            if not chunk:
                self.mark_closed()
                return
            data = self.decode(chunk)
            if not data:
                continue
            log(data=data.decode("latin-1"))
            with self.lock:
                self.data += data
                self.lock.notify_all()
            if self.relay_fd is not None:
                try:
                    os.write(self.relay_fd, data)
                except OSError:
                    pass

    # ---- the script ------------------------------------------------------------------------
    def expect(self, text, timeout):
        want = text.encode("latin-1")
        end = time.monotonic() + timeout
        with self.lock:
            while want not in self.data and not self.closed:
                left = end - time.monotonic()
                if left <= 0:
                    break
                self.lock.wait(left)
            if want in self.data:
                at = self.data.find(want) + len(want)
                del self.data[:at]
                return True
        log(missed=text)
        return False

    def relay(self, modem):
        fd = os.open(modem, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(fd)
        attrs = termios.tcgetattr(fd)
        attrs[4] = attrs[5] = termios.B115200
        termios.tcsetattr(fd, termios.TCSANOW, attrs)
        self.relay_fd = fd
        with self.lock:
            pending = bytes(self.data)
            self.data.clear()
        if pending:
            os.write(fd, pending)
        while not self.closed:
            r, _, _ = select.select([fd], [], [], 0.05)
            if not r:
                continue
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                break
            if not chunk:
                break
            self.send(chunk.replace(b"\xff", b"\xff\xff"))
        self.relay_fd = None
        os.close(fd)

    def play(self, steps, modem):
        for step in steps:
            if self.closed:
                return False
            if "send" in step:
                self.send(step["send"].encode("latin-1"))
            elif "pause" in step:
                time.sleep(step["pause"] / 1000.0)
            elif "expect" in step:
                self.expect(step["expect"], step.get("timeout", 30))
            elif "repeat" in step:
                n = step["repeat"]
                while n != 0 and not self.closed:
                    self.play(step["steps"], modem)
                    n -= 1
            elif "insist" in step:
                self.insist = bool(step["insist"])
            elif "trickle" in step:
                data = step["trickle"].encode("latin-1")
                while not self.closed:
                    self.send(data)
                    time.sleep(step.get("every", 5) / 1000.0)
            elif "relay" in step:
                self.relay(modem)
            elif "close" in step:
                with self.lock:
                    self.closed = True  # by us: not reported as the client's close
                log(hungup=True)
                self.sock.shutdown(socket.SHUT_RDWR)
                self.sock.close()
                return False
        return True


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--script", default="[]")
    ap.add_argument("--modem", default="")
    ap.add_argument("--lifetime", type=float, default=300)
    args = ap.parse_args()
    steps = json.loads(args.script)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    print("LISTENING %d" % listener.getsockname()[1], flush=True)
    # Ends by itself, whatever the test does.
    threading.Timer(args.lifetime, lambda: os._exit(0)).start()
    sock, _ = listener.accept()
    listener.close()
    conn = Connection(sock)
    threading.Thread(target=conn.reader, daemon=True).start()
    if conn.play(steps, args.modem):
        with conn.lock:
            while not conn.closed:
                conn.lock.wait(0.5)
    if conn.insist:
        log(loops=conn.loops)
    sys.stdout.flush()
    os._exit(0)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""The reference for the modem benchmark: the modem test's dialogue typed by a plain script, the
way an administrator would check a modem by hand, without the test's fixed waits. Sends each
command, waits for its final result code (or the message prompt), and prints the milliseconds
the whole dialogue took.

    plain_dialogue.py DEVICE
"""
import os
import select
import sys
import termios
import time
import tty

COMMANDS = [b"ATE0V1\r", b"AT+CFUN?\r", b"ATE0V1\r", b"ATE0V1\r", b"AT+CSMS=0\r",
            b"AT+CMGF=0\r", b"AT+CMGS=86\r", b"\x1b", b"AT\r"]


def main():
    fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    tty.setraw(fd)
    attrs = termios.tcgetattr(fd)
    attrs[4] = attrs[5] = termios.B115200
    termios.tcsetattr(fd, termios.TCSANOW, attrs)
    start = time.monotonic()
    for command in COMMANDS:
        os.write(fd, command)
        reply = b""
        while not (b"\nOK" in reply or b"ERROR" in reply or b"> " in reply):
            r, _, _ = select.select([fd], [], [], 5)
            if not r:
                sys.exit("no answer to %r" % command)
            reply += os.read(fd, 500)
    print("%.3f" % ((time.monotonic() - start) * 1000))
    os.close(fd)


if __name__ == "__main__":
    main()

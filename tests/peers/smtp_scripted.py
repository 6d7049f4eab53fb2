#!/usr/bin/python3
"""A scripted SMTP server on loopback that fails the ways real ones do, for the alert mail tests.
Prints "LISTENING <port>", then "C: <line>" for every line received and "CLOSED" when a
connection ends, so that a test sees the exact dialogue.
Modes:
  ok              a multi-line greeting ("220-first", "220 ready"), then a working dialogue
                  whose EHLO offers no STARTTLS
  greet554        greets with "554 no service here"
  silent          accepts and never says anything
  close-after-ehlo  greets, reads HELO/EHLO and closes
  refuse-rcpt     refuses every recipient with 550
Usage: smtp_scripted.py MODE [--lifetime SECONDS]
"""
import socket
import sys
import threading
import time


def serve(conn, mode):
    def send(text):
        conn.sendall(text.encode())

    f = conn.makefile("rb")
    try:
        if mode == "silent":
            while f.readline():
                pass
            return
        if mode == "greet554":
            send("554 no service here\r\n")
        elif mode == "ok":
            send("220-first\r\n220 ready\r\n")
        else:
            send("220 scripted.test ESMTP\r\n")
        in_data = False
        for raw in iter(f.readline, b""):
            line = raw.decode("latin-1").rstrip("\r\n")
            if in_data:
                print("D: " + line, flush=True)
                if line == ".":
                    in_data = False
                    send("250 queued\r\n")
                continue
            print("C: " + line, flush=True)
            verb = line.split(" ")[0].upper()
            if mode == "close-after-ehlo" and verb in ("EHLO", "HELO"):
                return
            if verb == "EHLO":
                send("250-scripted.test\r\n250-8BITMIME\r\n250 SIZE 1000000\r\n")
            elif verb == "HELO":
                send("250 scripted.test\r\n")
            elif verb.startswith("RCPT") and mode == "refuse-rcpt":
                send("550 5.1.1 no such user\r\n")
            elif verb == "DATA":
                send("354 go ahead\r\n")
                in_data = True
            elif verb == "QUIT":
                send("221 bye\r\n")
                return
            else:
                send("250 ok\r\n")
    finally:
        print("CLOSED", flush=True)
        conn.close()


def main():
    mode = sys.argv[1]
    lifetime = 120.0
    if len(sys.argv) > 3 and sys.argv[2] == "--lifetime":
        lifetime = float(sys.argv[3])
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    print("LISTENING %d" % listener.getsockname()[1], flush=True)
    end = time.monotonic() + lifetime
    listener.settimeout(0.5)
    while time.monotonic() < end:
        try:
            conn, _ = listener.accept()
        except socket.timeout:
            continue
        conn.settimeout(None)
        threading.Thread(target=serve, args=(conn, mode), daemon=True).start()


if __name__ == "__main__":
    main()

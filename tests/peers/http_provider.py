#!/usr/bin/env python3
"""An HTTP message centre for the tests: takes messages as GET or POST requests, as an SMS
provider's HTTP interface does, optionally behind TLS with a certificate the test made.

Prints "LISTENING <port>" once it listens, then one JSON line per event:
  {"accepted": <client port>}                       a TCP connection came in
  {"tls": "ok", "sni": "localhost", "version": ...}  a TLS handshake finished
  {"tls_error": "..."}                               a TLS handshake failed
  {"request": {"method", "path", "query", "headers", "body", "user"}}
and answers each request with 200 "OK <n>" (n counts messages), or 401 when --login is set and
the request carries no matching Basic Authorization.

--answers: the status of each answer in turn, a comma-separated list whose last one repeats
(default 200): a 2xx answer's body is "OK <n>", any other's "ERROR <status>". --login's 401 comes
first.

Modes (--mode): normal; silent (accepts, reads and discards, never answers: a server that hangs
during any handshake); close (accepts and closes at once). Ends by itself after --lifetime
seconds, so a crashed test leaves nothing behind. --delay-ms pauses before each TLS handshake, so
that a browser test can watch the console wait.
"""
import argparse
import base64
import http
import json
import socket
import ssl
import sys
import threading
import time
import urllib.parse

lock = threading.Lock()
counter = [0]
answered = [0]


def emit(obj):
    with lock:
        sys.stdout.write(json.dumps(obj) + "\n")
        sys.stdout.flush()


def read_request(f):
    # Like a real server, answer at once when the first byte cannot start a method (a TLS
    # ClientHello starts with 0x16) instead of waiting for a line end that may never come.
    first = f.peek(1)[:1]
    if first and not (b"A" <= first <= b"Z"):
        return {"bad": first.decode("latin-1")}
    line = f.readline(65536)
    if not line:
        return None
    parts = line.decode("latin-1").rstrip("\r\n").split(" ")
    if len(parts) != 3:
        return {"bad": line.decode("latin-1")}
    method, target, _ = parts
    headers = {}
    while True:
        h = f.readline(65536)
        if not h or h in (b"\r\n", b"\n"):
            break
        name, _, value = h.decode("latin-1").partition(":")
        headers[name.strip().lower()] = value.strip()
    body = b""
    length = int(headers.get("content-length", "0") or 0)
    if length:
        body = f.read(length)
    url = urllib.parse.urlsplit(target)
    return {"method": method, "path": url.path, "query": urllib.parse.parse_qs(url.query),
            "headers": headers, "body": body.decode("utf-8", "replace")}


def basic_user(headers):
    auth = headers.get("authorization", "")
    if not auth.lower().startswith("basic "):
        return None
    try:
        return base64.b64decode(auth[6:]).decode("utf-8", "replace")
    except ValueError:
        return None


def serve_http(conn, args):
    f = conn.makefile("rb")
    while True:
        req = read_request(f)
        if req is None:
            return
        if "bad" in req:
            conn.sendall(b"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            return
        req["user"] = basic_user(req["headers"])
        emit({"request": req})
        if args.login and req["user"] != args.login:
            answer = b"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"sms\"\r\n" \
                     b"Content-Length: 0\r\n\r\n"
        else:
            statuses = args.answers.split(",")
            with lock:
                status = int(statuses[min(answered[0], len(statuses) - 1)])
                answered[0] += 1
                if 200 <= status < 300:
                    counter[0] += 1
                    text = ("OK %d" % counter[0]).encode()
                else:
                    text = ("ERROR %d" % status).encode()
            try:
                phrase = http.HTTPStatus(status).phrase.encode()
            except ValueError:
                phrase = b"Answer"
            answer = b"HTTP/1.1 %d %s\r\nContent-Type: text/plain\r\nContent-Length: " % (status, phrase) + \
                str(len(text)).encode() + b"\r\n\r\n" + text
        conn.sendall(answer)


def handle(conn, addr, args, ctx):
    emit({"accepted": addr[1]})
    try:
        if args.mode == "close":
            return
        if args.mode == "silent":
            conn.settimeout(args.lifetime)
            while conn.recv(4096):
                pass
            return
        if ctx is not None:
            time.sleep(args.delay_ms / 1000.0)  # a slow server: the client's wait can be watched
            conn.settimeout(10)
            try:
                conn = ctx.wrap_socket(conn, server_side=True)
            except (ssl.SSLError, OSError) as e:
                emit({"tls_error": str(e)})
                return
            emit({"tls": "ok", "sni": getattr(conn, "velm_sni", None), "version": conn.version()})
        conn.settimeout(30)
        serve_http(conn, args)
    except (OSError, ValueError) as e:
        emit({"error": str(e)})
    finally:
        try:
            conn.close()
        except OSError:
            pass


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--mode", default="normal", choices=["normal", "silent", "close"])
    p.add_argument("--login", help="user:password the requests must carry")
    p.add_argument("--answers", default="200", help="status of each answer in turn, last repeats")
    p.add_argument("--delay-ms", type=int, default=0, help="pause before each TLS handshake")
    p.add_argument("--lifetime", type=float, default=120)
    args = p.parse_args()

    ctx = None
    if args.cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(args.cert, args.key)

        def remember(sock, name, _ctx):
            sock.velm_sni = name  # the name the client asked for (server name indication)

        ctx.sni_callback = remember

    family = socket.AF_INET6 if ":" in args.host else socket.AF_INET
    srv = socket.socket(family, socket.SOCK_STREAM)
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind((args.host, args.port))
    srv.listen(16)
    srv.settimeout(0.5)
    print("LISTENING %d" % srv.getsockname()[1], flush=True)
    end = time.monotonic() + args.lifetime
    while time.monotonic() < end:
        try:
            conn, addr = srv.accept()
        except socket.timeout:
            continue
        threading.Thread(target=handle, args=(conn, addr, args, ctx), daemon=True).start()


if __name__ == "__main__":
    main()

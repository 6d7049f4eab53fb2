#!/usr/bin/python3
"""An Android phone running the gateway's modem app, for the tests: its HTTP server answers
"GET /init" with the device's headers, and the phone announces itself over multicast DNS with
the zeroconf package (an implementation independent of the console's own querier).

    android_phone.py [--name NAME] [--id ID] [--mms-url URL] [--mms-proxy PROXY]
                     [--mode MODE] [--no-announce] [--lifetime SECONDS]

The server listens on 127.0.0.1 (a free port) and prints "LISTENING <port>", then
"ANNOUNCED <name>" once the service is registered, and one line "REQUEST <first line>" for each
request it reads. Service type "_velmsms-modem._tcp", instance = device name, TXT id=<id>.

Modes (how /init is answered):
  ok            the headers, then a blank line and a short body
  no-name       without X-VelmSMS-DeviceName
  no-id         without X-VelmSMS-DeviceID
  empty-name    "X-VelmSMS-DeviceName:" with nothing after it
  no-end        the header lines but never the blank line; the connection stays open
  no-end-close  the header lines without the blank line, then the connection is closed
  silence       reads the request and never answers
  close         closes the connection without a word
"""
import argparse
import socket
import sys
import threading
import time

from zeroconf import ServiceInfo, Zeroconf

SERVICE = "_velmsms-modem._tcp.local."


def head(args, mode):
    lines = ["HTTP/1.0 200 OK", "Content-Type: text/plain", "Server: VelmSMS Modem"]
    if mode == "empty-name":
        lines.append("X-VelmSMS-DeviceName:")
    elif mode != "no-name":
        lines.append("X-VelmSMS-DeviceName: " + args.name)
    if mode != "no-id":
        lines.append("X-VelmSMS-DeviceID: " + args.id)
    if args.mms_url is not None:
        lines.append("X-VelmSMS-MMSURL: " + args.mms_url)
    if args.mms_proxy is not None:
        lines.append("X-VelmSMS-MMSProxy: " + args.mms_proxy)
    return "".join(l + "\r\n" for l in lines).encode()


def serve(conn, args):
    with conn:
        conn.settimeout(10)
        data = b""
        try:
            while b"\r\n\r\n" not in data and b"\n\n" not in data and len(data) < 8192:
                chunk = conn.recv(4096)
                if not chunk:
                    return
                data += chunk
        except OSError:
            return
        first = data.split(b"\n", 1)[0].strip().decode("latin-1")
        print("REQUEST " + first, flush=True)
        mode = args.mode
        if mode == "silence":
            time.sleep(args.lifetime)
            return
        if mode == "close":
            return
        if not first.startswith("GET /init "):
            conn.sendall(b"HTTP/1.0 404 Not Found\r\n\r\n")
            return
        conn.sendall(head(args, mode))
        if mode == "no-end":
            time.sleep(args.lifetime)
            return
        if mode == "no-end-close":
            return
        conn.sendall(b"\r\nVelmSMS Modem ready\r\n")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--name", default="Pixel 7")
    p.add_argument("--id", default="a1b2c3d4e5f6")
    p.add_argument("--mms-url", default=None)
    p.add_argument("--mms-proxy", default=None)
    p.add_argument("--mode", default="ok")
    p.add_argument("--no-announce", action="store_true")
    p.add_argument("--lifetime", type=float, default=120)
    args = p.parse_args()

    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.bind(("127.0.0.1", 0))
    srv.listen(8)
    port = srv.getsockname()[1]
    print("LISTENING %d" % port, flush=True)

    zc = None
    if not args.no_announce:
        zc = Zeroconf(interfaces=["127.0.0.1"])
        info = ServiceInfo(SERVICE, args.name + "." + SERVICE,
                           addresses=[socket.inet_aton("127.0.0.1")], port=port,
                           properties={"id": args.id},
                           server="phone-%d.local." % port)
        zc.register_service(info)
        print("ANNOUNCED " + args.name, flush=True)

    def accept_loop():
        while True:
            try:
                conn, _ = srv.accept()
            except OSError:
                return
            threading.Thread(target=serve, args=(conn, args), daemon=True).start()

    threading.Thread(target=accept_loop, daemon=True).start()
    try:
        time.sleep(args.lifetime)
    except KeyboardInterrupt:
        pass
    if zc:
        zc.close()
    srv.close()
    sys.exit(0)


if __name__ == "__main__":
    main()

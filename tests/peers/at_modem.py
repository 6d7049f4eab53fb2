#!/usr/bin/env python3
"""A GSM modem for the tests: the AT command dialogue of ITU-T V.250 with the SMS and status
commands of 3GPP TS 27.005 and 27.007, on a pty of its own.

    at_modem.py --link PATH [--script JSON] [--lifetime SECONDS]

The peer opens a pty pair, links PATH to the terminal side (a test points COM<n> or a MODEMS
entry at it) and prints "READY <tty>". It then answers on the master side and prints one JSON
line per event: {"cmd": "AT+CPIN?"} for each command line, {"speed": 57600} when a command
arrives at a line speed other than the one it answers at, {"esc": true} when a message input is
abandoned, {"submitted": "<text>"} when a message is sent with Ctrl-Z (in PDU mode with "pdu":
the SMS-SUBMIT read back: number, dcs, text), {"vanished": true}.

Because it owns the pty it sees the line speed the other side set (the pty's termios are
shared), so it can answer at one speed only, as a real modem behind a UART does.

The script (a JSON object) decides how the modem behaves; every key is optional:
  echo        true   echo characters in command mode (ATE0/ATE1 change it)
  crlf        true   frame answers with CR LF; false frames them with CR only
  speed       0      answer only at this speed; other speeds get garbage back, as on a real line
  sim         "ready" | "pin" | "puk" | "none"     SIM state; pin is "1234", three tries
  pin         "1234"
  cfun        1      functionality at start (0 = radio off)
  cfunTest    "(0,1,4),(0-1)"   the answer to AT+CFUN=?
  unregistered 0     how many AT+COPS? answers report no operator before registration
  cpmsBusy    0      how many AT+CPMS? answers are "+CMS ERROR: 314" (SIM busy) first
  csms        "ok" | "refused"
  cmgf        "both" | "pdu" | "text"   message formats accepted
  cmgs        "prompt" | "error" | "silent" | "ok" | "prompt-error"
  cmgsError   330    the +CMS ERROR number of "error" and "prompt-error"
  sendErrors  []     +CMS ERROR numbers answered, one each, to the first messages sent with
                     Ctrl-Z (the network refusing them); later ones are taken
  escReply    "OK"   the answer when a message input is abandoned with ESC ("" = none)
  urc         []     unsolicited lines put in the middle of every answer ("RING", "+CMTI: ...")
  garbage     ""     hex bytes sent before every answer
  replies     {}     "COMMAND": ["LINE", ...] exact answers for a command (the text after AT,
                     upper case), the final result code included
  delays      {}     "PREFIX": ms  pause before answering commands that begin with PREFIX
  silentOn    ""     from the first command beginning with this prefix on, answer nothing
                     ("*" = never answer anything)
  vanishOn    ""     at this command prefix the device vanishes (the pty master is closed)
  floodOn     ""     at this command prefix send a megabyte without a line end
  trickleOn   ""     at this command prefix get stuck sending bytes without end (8 every 5 ms)
  dataMode    false  start in a data call: ignore everything until "+++"
  resetSilenceMs 2000  silence after a reset (AT+CFUN=1,1, AT*E2RESET, AT!RESET)
  resets      []     reset commands the modem knows besides AT+CFUN=1,1: "E2RESET", "!RESET"
  contexts    {}     packet data contexts at start, {"1": "internet"} (cid: APN, 3GPP TS 27.007
                     AT+CGDCONT); every AT+CGDCONT=... is logged as {"cgdcont": "<arg>"}
  cgdcont     "ok" | "error" | "forget"   how a context definition is answered ("forget": OK,
                     but the context is not kept)
"""

import argparse
import errno
import fcntl
import json
import os
import select
import signal
import sys
import termios
import time

SPEEDS = {getattr(termios, "B%d" % b): b for b in
          (300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800)}

DEFAULTS = {
    "echo": True, "crlf": True, "speed": 0, "sim": "ready", "pin": "1234", "cfun": 1,
    "cfunTest": "(0,1,4),(0-1)", "unregistered": 0, "cpmsBusy": 0, "csms": "ok",
    "cmgf": "both", "cmgs": "prompt", "cmgsError": 330, "sendErrors": [], "escReply": "OK",
    "urc": [],
    "garbage": "", "replies": {}, "delays": {}, "silentOn": "", "vanishOn": "", "floodOn": "",
    "trickleOn": "", "dataMode": False, "resetSilenceMs": 2000, "resets": [],
    "contexts": {}, "cgdcont": "ok",
}


# The GSM 03.38 default alphabet; the escape (0x1B) leads into the extension table.
GSM_DEFAULT = ("@\u00a3$\u00a5\u00e8\u00e9\u00f9\u00ec\u00f2\u00c7\n\u00d8\u00f8\r\u00c5\u00e5"
               "\u0394_\u03a6\u0393\u039b\u03a9\u03a0\u03a8\u03a3\u0398\u039e\x1b\u00c6\u00e6\u00df\u00c9"
               " !\"#\u00a4%&'()*+,-./0123456789:;<=>?"
               "\u00a1ABCDEFGHIJKLMNOPQRSTUVWXYZ\u00c4\u00d6\u00d1\u00dc\u00a7"
               "\u00bfabcdefghijklmnopqrstuvwxyz\u00e4\u00f6\u00f1\u00fc\u00e0")
GSM_EXTENSION = {0x0A: "\f", 0x14: "^", 0x28: "{", 0x29: "}", 0x2F: "\\", 0x3C: "[", 0x3D: "~",
                 0x3E: "]", 0x40: "|", 0x65: "\u20ac"}


def decode_submit(hexpdu):
    """An SMS-SUBMIT PDU (3GPP TS 23.040) as hex, read back: recipient, pid, dcs and text."""
    b = bytes.fromhex(hexpdu)
    i = 1 + b[0]                      # service centre address
    first = b[i]
    i += 2                            # first octet, message reference
    ndigits, ton = b[i], b[i + 1]
    i += 2
    digits = ""
    for octet in b[i:i + (ndigits + 1) // 2]:
        digits += "%d" % (octet & 15) + ("%d" % (octet >> 4) if octet >> 4 != 15 else "")
    i += (ndigits + 1) // 2
    pid, dcs = b[i], b[i + 1]
    i += 2
    vpf = (first >> 3) & 3
    i += {0: 0, 2: 1}.get(vpf, 7)
    udl = b[i]
    ud = b[i + 1:]
    if dcs & 0x0C == 0:               # GSM 7-bit, packed
        septets = [(int.from_bytes(ud, "little") >> (7 * k)) & 0x7F for k in range(udl)]
        text, esc = "", False
        for v in septets:
            if esc:
                text += GSM_EXTENSION.get(v, " ")
                esc = False
            elif v == 0x1B:
                esc = True
            else:
                text += GSM_DEFAULT[v]
    elif dcs & 0x0C == 0x08:
        text = ud[:udl].decode("utf-16-be")
    else:
        text = ud[:udl].hex().upper()
    return {"number": ("+" if ton == 0x91 else "") + digits, "pid": pid, "dcs": dcs, "text": text,
            "length": len(b) - 1 - b[0]}


def log(**event):
    print(json.dumps(event), flush=True)


class Modem:
    def __init__(self, master, script):
        self.master = master
        self.s = dict(DEFAULTS)
        self.s.update(script)
        self.echo = self.s["echo"]
        self.verbose = True
        self.sim = self.s["sim"]
        self.pin_tries = 3
        self.cfun = self.s["cfun"]
        self.unregistered = self.s["unregistered"]
        self.cpms_busy = self.s["cpmsBusy"]
        self.format = 0
        self.data_mode = self.s["dataMode"]
        self.silent = self.s["silentOn"] == "*"
        self.line = bytearray()
        self.input_mode = False  # waiting for a message's text after AT+CMGS
        self.message = bytearray()
        self.out = bytearray()
        self.quiet_until = 0.0
        self.trickle = False
        self.pending_error_at = 0.0
        self.send_errors = list(self.s["sendErrors"])
        self.sent = 0
        self.contexts = {int(k): v for k, v in self.s["contexts"].items()}

    # ---- output ---------------------------------------------------------------------------
    def send(self, data):
        self.out += data

    def frame(self, text):
        end = b"\r\n" if self.s["crlf"] else b"\r"
        return end + text.encode("latin-1") + end

    def answer(self, lines):
        """Info lines and a final result code, with the script's garbage and URCs."""
        if self.silent:
            return
        if self.s["garbage"]:
            self.send(bytes.fromhex(self.s["garbage"]))
        body = list(lines)
        if self.s["urc"]:
            at = 1 if len(body) > 1 else 0
            body[at:at] = self.s["urc"]
        for text in body:
            if not self.verbose and text in ("OK", "ERROR"):
                self.send(b"0\r" if text == "OK" else b"4\r")
            else:
                self.send(self.frame(text))

    # ---- input ----------------------------------------------------------------------------
    def line_speed(self):
        attrs = termios.tcgetattr(self.master)
        return SPEEDS.get(attrs[5], 0)

    def receive(self, data):
        if time.monotonic() < self.quiet_until:
            return  # restarting after a reset
        want = self.s["speed"]
        if want and self.line_speed() != want:
            log(speed=self.line_speed())
            if self.echo:
                # What a UART at the wrong speed makes of the bytes.
                self.send(bytes((b ^ 0x5A) | 0x80 for b in data))
            return
        for byte in data:
            self.byte(byte)

    def byte(self, b):
        if self.data_mode:
            self.line += bytes([b])
            if self.line.endswith(b"+++"):
                self.data_mode = False
                self.line = bytearray()
            return
        if self.input_mode:
            self.message_byte(b)
            return
        if self.echo and not self.silent:
            self.send(bytes([b]))
        if b == 8:  # backspace
            self.line = self.line[:-1]
            return
        if b != 13:
            self.line += bytes([b])
            return
        text = bytes(self.line)
        self.line = bytearray()
        at = text.upper().find(b"AT")
        if at < 0:
            return  # no command line: nothing to answer
        self.command_line(text[at:].decode("latin-1"))

    def message_byte(self, b):
        if b == 0x1B:
            self.input_mode = False
            self.pending_error_at = 0.0
            log(esc=True, text=self.message.decode("latin-1"))
            if self.s["escReply"]:
                self.answer([self.s["escReply"]])
        elif b == 0x1A:
            self.input_mode = False
            event = {"submitted": self.message.decode("latin-1")}
            if self.format == 0:
                try:
                    event["pdu"] = decode_submit(self.message.decode("latin-1"))
                except (ValueError, IndexError, UnicodeDecodeError) as e:
                    event["pdu"] = {"error": str(e)}
            log(**event)
            if self.send_errors:
                self.answer(["+CMS ERROR: %d" % self.send_errors.pop(0)])
            else:
                self.sent += 1
                self.answer(["+CMGS: %d" % self.sent, "OK"])
        else:
            if self.echo:
                self.send(bytes([b]))
            self.message += bytes([b])

    # ---- commands -------------------------------------------------------------------------
    def command_line(self, text):
        log(cmd=text)
        body = text[2:].upper()
        s = self.s
        if s["silentOn"] and s["silentOn"] != "*" and body.startswith(s["silentOn"]):
            self.silent = True
        if self.silent:
            return
        if s["vanishOn"] and body.startswith(s["vanishOn"]):
            log(vanished=True)
            raise SystemExit(0)
        for prefix, ms in s["delays"].items():
            if body.startswith(prefix):
                time.sleep(ms / 1000.0)
        if s["floodOn"] and body.startswith(s["floodOn"]):
            self.send(b"A" * (1 << 20))
            return
        if s["trickleOn"] and body.startswith(s["trickleOn"]):
            # Stuck: it streams bytes and answers nothing more.
            self.trickle = True
            self.silent = True
            return
        if body in s["replies"]:
            self.answer(s["replies"][body])
            return
        lines = []
        rest = text[2:]
        while rest:
            ok, rest, out = self.one_command(rest)
            if not ok:
                # A +CME/+CMS error the command gave, else the plain ERROR.
                self.answer(lines + (out or ["ERROR"]))
                return
            if out == ["*"]:
                return  # answered already (a reset), or waiting for a message's text
            lines += out
        self.answer(lines + ["OK"])

    def one_command(self, rest):
        """Runs the first command of rest: (ok, rest, info lines); a failed command's lines end
        with its error result."""
        c = rest[0].upper()
        if c in "+*!":
            end = rest.find(";")
            cmd, rest = (rest, "") if end < 0 else (rest[:end], rest[end + 1:])
            return self.run_extended(cmd, rest)
        i = 1
        if c == "&" and len(rest) > 1:
            i = 2
        while i < len(rest) and rest[i].isdigit():
            i += 1
        name, arg, rest = rest[:i].upper(), rest[1:i], rest[i:]
        if c == "E":
            self.echo = arg != "0"
        elif c == "V":
            self.verbose = arg != "0"
        elif c in "HZQX" or name in ("&F", "&W"):
            if c == "Z":
                self.echo = self.s["echo"]
        elif c == "I":
            return True, rest, ["Velm AT peer"]
        else:
            return False, rest, []
        return True, rest, []

    def run_extended(self, cmd, rest):
        eq = cmd.find("=")
        name = (cmd if eq < 0 else cmd[:eq]).upper()
        arg = "" if eq < 0 else cmd[eq + 1:]
        ok, lines = self.extended(name, arg)
        return ok, rest, lines

    def cme(self, code):
        return False, ["+CME ERROR: %d" % code]

    def cms(self, code):
        return False, ["+CMS ERROR: %d" % code]

    def reset(self):
        self.quiet_until = time.monotonic() + self.s["resetSilenceMs"] / 1000.0
        self.echo = self.s["echo"]
        self.cfun = 1
        return True, []

    def extended(self, name, arg):
        s = self.s
        if name == "+CFUN?":
            return True, ["+CFUN: %d" % self.cfun]
        if name == "+CFUN" and arg == "?":
            return True, ["+CFUN: " + s["cfunTest"]]
        if name == "+CFUN":
            parts = arg.split(",")
            if parts[0] not in ("0", "1", "4"):
                return False, []
            if len(parts) > 1 and parts[1] == "1":
                # The reset flag exists when the test answer lists a second range.
                if "," not in s["cfunTest"].split(")", 1)[-1].lstrip()[:1]:
                    return False, []
                self.send(self.frame("OK"))
                self.reset()
                return True, ["*"]
            self.cfun = int(parts[0])
            return True, []
        if name in ("*E2RESET", "!RESET"):
            if name.lstrip("*") not in s["resets"] and name not in s["resets"]:
                return False, []
            if arg == "?":
                return True, []
            self.send(self.frame("OK"))
            self.reset()
            return True, ["*"]
        if name == "+CPIN?":
            if self.sim == "none":
                return self.cme(10)
            return True, ["+CPIN: " + {"ready": "READY", "pin": "SIM PIN", "puk": "SIM PUK"}[self.sim]]
        if name == "+CPIN":
            if self.sim == "none":
                return self.cme(10)
            if self.sim == "puk":
                return self.cme(12)
            if self.sim == "ready":
                return self.cme(3)
            if arg.strip('"') == s["pin"]:
                self.sim = "ready"
                return True, []
            self.pin_tries -= 1
            if self.pin_tries == 0:
                self.sim = "puk"
            return self.cme(16)
        if name == "+CMEE":
            return True, []
        if name == "+CSMS?":
            return True, ["+CSMS: 0,1,1,1"]
        if name == "+CSMS":
            if s["csms"] != "ok":
                return False, []
            return True, ["+CSMS: 1,1,1"]
        if name == "+CMGF?":
            return True, ["+CMGF: %d" % self.format]
        if name == "+CMGF":
            allowed = {"both": ("0", "1"), "pdu": ("0",), "text": ("1",)}[s["cmgf"]]
            if arg not in allowed:
                return False, []
            self.format = int(arg)
            return True, []
        if name == "+COPS?":
            if self.cfun != 1:
                return True, ["+COPS: 0"]
            if self.unregistered > 0:
                self.unregistered -= 1
                return True, ["+COPS: 0"]
            return True, ['+COPS: 0,0,"Velm Test Net"']
        if name == "+CPMS?":
            if self.cpms_busy > 0:
                self.cpms_busy -= 1
                return self.cms(314)
            return True, ['+CPMS: "SM",0,30,"SM",0,30,"SM",0,30']
        if name == "+CMGS":
            return self.submit(arg)
        if name == "+CGDCONT?":
            return True, ['+CGDCONT: %d,"IP","%s","0.0.0.0",0,0' % (cid, apn)
                          for cid, apn in sorted(self.contexts.items())]
        if name == "+CGDCONT" and arg == "?":
            return True, ['+CGDCONT: (1-16),"IP",,,(0-2),(0-4)']
        if name == "+CGDCONT":
            log(cgdcont=arg)
            parts = arg.split(",")
            if s["cgdcont"] == "error" or not parts[0].isdigit():
                return False, []
            if s["cgdcont"] == "ok":
                if len(parts) >= 3:
                    self.contexts[int(parts[0])] = parts[2].strip('"')
                else:
                    self.contexts.pop(int(parts[0]), None)
            return True, []
        return False, []

    def submit(self, arg):
        s = self.s
        if self.sim == "none":
            return self.cms(310)
        if self.sim != "ready":
            return self.cms(311 if self.sim == "pin" else 316)
        text_mode = arg.startswith('"')
        if text_mode != (self.format == 1):
            return self.cms(304 if self.format == 0 else 305)
        mode = s["cmgs"]
        if mode == "error":
            return self.cms(s["cmgsError"])
        if mode == "ok":
            return True, []
        self.input_mode = True
        self.message = bytearray()
        if mode in ("prompt", "prompt-error"):
            self.send(b"\r\n> ")
        if mode == "prompt-error":
            self.pending_error_at = time.monotonic() + 0.5
        return True, ["*"]

    def tick(self):
        """Timed output: the error after a prompt, and a reply that never ends."""
        now = time.monotonic()
        if self.pending_error_at and now >= self.pending_error_at:
            self.pending_error_at = 0.0
            self.input_mode = False
            self.answer(["+CMS ERROR: %d" % self.s["cmgsError"]])
        if self.trickle:
            self.send(b"x" * 8)


def make_pty(link):
    master, slave = os.openpty()
    tty = os.ttyname(slave)
    os.chmod(tty, 0o666)
    # The peer keeps no terminal side open: the console is the only one that has it open.
    os.close(slave)
    fl = fcntl.fcntl(master, fcntl.F_GETFL)
    fcntl.fcntl(master, fcntl.F_SETFL, fl | os.O_NONBLOCK)
    try:
        os.unlink(link)
    except FileNotFoundError:
        pass
    os.symlink(tty, link)
    return master, tty


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--link", required=True)
    ap.add_argument("--script", default="{}")
    ap.add_argument("--lifetime", type=float, default=300)
    args = ap.parse_args()
    signal.signal(signal.SIGTERM, lambda *a: sys.exit(0))
    master, tty = make_pty(args.link)
    modem = Modem(master, json.loads(args.script))
    print("READY " + tty, flush=True)
    end = time.monotonic() + args.lifetime
    try:
        while time.monotonic() < end:
            wr = [master] if modem.out else []
            timeout = 0.005 if (modem.trickle or modem.pending_error_at) else 0.05
            r, w, _ = select.select([master], wr, [], timeout)
            if r:
                try:
                    data = os.read(master, 4096)
                except BlockingIOError:
                    continue  # the terminal side was just closed or reopened
                except OSError as e:
                    if e.errno != errno.EIO:
                        raise
                    # Nobody has the terminal side open: what was queued for it is lost.
                    modem.out = bytearray()
                    modem.trickle = False
                    time.sleep(0.01)
                    continue
                modem.receive(data)
            modem.tick()
            if modem.out:
                try:
                    n = os.write(master, bytes(modem.out[:4096]))
                    del modem.out[:n]
                except OSError as e:
                    if e.errno not in (errno.EAGAIN, errno.EIO):
                        raise
                    if e.errno == errno.EIO:
                        modem.out = bytearray()
    except SystemExit:
        pass
    finally:
        os.close(master)
        try:
            if os.readlink(args.link) == tty:
                os.unlink(args.link)
        except OSError:
            pass


if __name__ == "__main__":
    main()

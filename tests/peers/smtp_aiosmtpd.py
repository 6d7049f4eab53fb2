#!/usr/bin/python3
"""SMTP test server on loopback: Python's aiosmtpd, optionally with STARTTLS (a given
certificate) and AUTH LOGIN against one user. Prints "LISTENING <port>", then one line per
event, as tests/peers/smtp_server.js does:
  AUTH <user> ok|refused
  MAIL from=<address> to=<address>,<address> secure=0|1 user=<name or -> data=<hex of the data>
Usage: smtp_aiosmtpd.py [--starttls KEY CERT] [--auth USER PASS] [--lifetime SECONDS]
"""
import asyncio
import logging
import ssl
import sys
import warnings

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def main():
    # A login without TLS is what these tests ask for; the server's warnings about it are noise.
    warnings.filterwarnings("ignore")
    logging.getLogger("mail.log").setLevel(logging.ERROR)
    args = sys.argv[1:]
    context = None
    auth = None
    lifetime = 120
    i = 0
    while i < len(args):
        if args[i] == "--starttls":
            context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
            context.load_cert_chain(args[i + 2], args[i + 1])
            i += 3
        elif args[i] == "--auth":
            auth = (args[i + 1], args[i + 2])
            i += 3
        elif args[i] == "--lifetime":
            lifetime = float(args[i + 1])
            i += 2
        else:
            sys.exit("unknown argument " + args[i])

    class Handler:
        async def handle_DATA(self, server, session, envelope):
            user = getattr(session, "peer_user", "-")
            print("MAIL from=<%s> to=%s secure=%d user=%s data=%s" % (
                envelope.mail_from, ",".join("<%s>" % r for r in envelope.rcpt_tos),
                1 if session.ssl is not None else 0, user, envelope.original_content.hex()),
                flush=True)
            return "250 Message accepted for delivery"

    def authenticator(server, session, envelope, mechanism, data):
        ok = (auth is not None and isinstance(data, LoginPassword)
              and data.login.decode() == auth[0] and data.password.decode() == auth[1])
        user = data.login.decode(errors="replace") if isinstance(data, LoginPassword) else ""
        print("AUTH %s %s" % (user, "ok" if ok else "refused"), flush=True)
        if ok:
            session.peer_user = user
        return AuthResult(success=ok, handled=False)

    def factory():
        return SMTP(Handler(), hostname="aiosmtpd.test", tls_context=context,
                    require_starttls=False, authenticator=authenticator if auth else None,
                    auth_require_tls=False, auth_required=auth is not None,
                    decode_data=False)

    async def serve():
        server = await asyncio.get_running_loop().create_server(factory, "127.0.0.1", 0)
        print("LISTENING %d" % server.sockets[0].getsockname()[1], flush=True)
        await asyncio.sleep(lifetime)

    asyncio.run(serve())


if __name__ == "__main__":
    main()

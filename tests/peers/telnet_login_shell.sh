#!/bin/sh
# The login shell of the IP modem tests' account: joins the Telnet session to the AT modem peer
# linked at $HOME/modem, both terminals raw, as a terminal server joins its port to a modem.
exec socat -,raw,echo=0 "FILE:$HOME/modem,raw,echo=0"

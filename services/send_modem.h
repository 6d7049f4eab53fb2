// Sending an outbound request over a GSM modem connection ("COM<n>:" or a modem line name) on
// its serial port, held for the attempt only, with its lock file, or over an IP modem
// ("IPModem - host:port": Telnet, the login of Username and Password, the IPModemInitWaitFor<n>
// and IPModemInitSend<n> steps, through the modem layer's Telnet stream): the modem is found
// (a serial one at the first speed it answers at), the SIM's PIN given when it asks (PIN of the
// connection), and the message sent with AT+CMGS in PDU mode, or in text mode on a modem that has
// no PDU mode (plain ASCII text only then). "+CMGS: <reference>" and OK is sent. A port another
// program holds, a modem that does not answer, a SIM that is not ready and the network's temporary
// refusals are tried again (the first three mark the connection down); other refusals fail the
// message with the modem's error and its meaning.
//
// VELMSMS_MODEM_TIMEOUT_MS (service environment) bounds the wait for the network's answer to a
// submission (default 60000).
#pragma once

#include <string>

#include "services/outbound.h"

SendOutcome SendModem(const std::string& connection, const SmsFileRecord& request);

// Sending an outbound request over an SMPP connection through libsmssmpp.so (looked up in the
// program directory at first use; without it SMPP connections fail with that reason): connect
// (SenderPort: local port, and remote port when given), TLS through libsmsssl.so when UseSSL is
// set, bind as transmitter (transceiver with ReceiveSingleConnection) with UserName, Password and
// SystemType at the connection's SMPPVersion, submit, unbind. The sender address is the
// request's Sender unless the connection has a SenderAddress that may not be overridden.
//
// A busy or unreachable server, a refused login, a lost connection or no answer are worth
// another attempt (the login and connect failures also mark the connection down); a refusal of
// the message itself (an invalid destination, say) fails it for good with the server's reason.
#pragma once

#include <string>

#include "services/outbound.h"

SendOutcome SendSmpp(const std::string& connection, const SmsFileRecord& request);

// Whether an SMPP command status (1 to 0xFFFF) or a library result code is worth another
// attempt.
bool SmppTemporary(int code);

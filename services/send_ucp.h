// Sending an outbound request over a UCP/EMI connection through libsmsucp.so (program directory,
// looked up at first use): operation 60 login, operation 51 submit, from the local port of
// LocalPort when set. Every refusal of the message by the centre fails it (with the centre's
// error text) except a checksum error, which is the line's fault and is tried again.
#pragma once

#include <string>

#include "services/outbound.h"

SendOutcome SendUcp(const std::string& connection, const SmsFileRecord& request);

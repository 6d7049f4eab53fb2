// Sending an outbound request over a CIMD2 connection through libsmscimd.so (program directory,
// looked up at first use): login (01), submit (03), logout (02). The centre's refusals fail the
// message with its error text, except those that say the centre is busy or short of resources,
// which are tried again.
#pragma once

#include <string>

#include "services/outbound.h"

SendOutcome SendCimd(const std::string& connection, const SmsFileRecord& request);

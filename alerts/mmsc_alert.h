// The MMSC form of the test alert: when no SMTP server is set, the test mail is handed to the
// running MMSC service as one "ALERTTEST%u.RFC" file per recipient in the data directory's
// MMSCOUT folder, which the service sends on.
#pragma once

#include <string>
#include <vector>

#include "alerts/alert_mail.h"

// True when the MMSC library is present with both state calls and says the MMSC service is
// installed and active. The library is loaded for this question only and released afterwards.
bool MmscServiceRunning();

// Writes "ALERTTEST<number>.RFC" for one recipient into dir (created when missing), replacing a
// file of that name. Returns an empty text, or the file's path when it could not be written.
std::string WriteMmscAlertFile(const std::string& dir, unsigned number,
                               const std::string& recipient, const std::string& sender,
                               const MailTime& t);

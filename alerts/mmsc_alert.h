// The MMSC form of an alert mail: when no SMTP server is set, the mail is handed to the running
// MMSC service as one file per recipient in the data directory's MMSCOUT folder ("ALERTTEST%u.RFC"
// for the console's test), which the service sends on.
#pragma once

#include <string>
#include <vector>

#include "alerts/alert_mail.h"

// The MMSC's outbound mail folder: MMSCOUT in the data directory.
std::string MmscOutDirectory();

// Writes text as dir + name (dir created when missing), replacing a file of that name; the
// service never sees half a file. Returns an empty text, or the file's path when it could not be
// written.
std::string WriteMmscAlertFile(const std::string& dir, const std::string& name,
                               const std::string& text);

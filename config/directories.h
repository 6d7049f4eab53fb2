// The gateway's directories and the connection status files.
// Every directory text ends in '/'.
#pragma once

#include <string>
#include <string_view>

std::string DataDirectory();
std::string PrivateDataDirectory();
std::string ProgramDirectory();
std::string LogDirectory();

// Outbound queue directory ([SMSGW] QDir, default data dir + "Q", created when missing), or the
// queue subdirectory for a name (":", "/" and "\" become "-"; created when missing; falls back
// to the queue directory itself when it cannot be created).
std::string GetQueueDirectory(const char* subname = nullptr);
std::string GetSmsInboxDirectory();  // SmsInDir, default SMS-IN (not created)
std::string GetMmsInboxDirectory();  // MMSDir, default MMS-IN (created)
std::string GetPhpDirectory();       // PHPDir, default PHP (not created)
std::string GetUsersDirectory(const char* account = nullptr);  // UsersDir, default USERS (created)
std::string GetMmscQueueDirectory();  // MMSC.INI [MMSC] VASPQDir, default VASPQ (created)
std::string
GetVaspConfigDirectory();  // MMSC.INI [MMSC] VASPConfigDir, default data dir (not created)

// mkdir -p of a directory (0775 for the ones made); true when it exists afterwards.
bool MakeDirectories(const std::string& path);
// A name with ":", "/" and "\" replaced by "-" (queue subdirectories and status files).
std::string FileSafeName(std::string_view name);

// Text of the connection status file (at most 250 bytes), empty when absent or empty.
std::string ReadConnectionStatus(std::string_view connectionName);
std::string ReadMmscRouteStatus(std::string_view route);

// The application shell: start-up, the command line, the watcher thread, the property sheet
// with its page list, and the exit sequence; plus the process-wide state other parts read.
//
// Console options come from the environment only (the command line is matched by substring,
// so "--data-dir=/srv/r" would contain "/R"): VELMSMS_DATA_DIR, VELMSMS_PRIVATE_DIR,
// VELMSMS_LOG_DIR, VELMSMS_CONSOLE_ADDR, VELMSMS_CONSOLE_TOKEN, VELMSMS_NO_BROWSER.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// ---- process-wide state ------------------------------------------------------------------
bool LegacyReadMode();         // [SMSGW] OldModemHandler, read at start-up
bool StatusPageEnabled();      // [SMSGW] StatusDialogEnabled, read at start-up
bool QuietMode();              // a quiet switch was on the command line
uint32_t OutboundQueueSize();  // last count of the watcher thread

// ---- start-up ------------------------------------------------------------------------------
// The whole program: start-up, then one command-line action or the sheet, then exit. The
// command line is one text (the arguments joined by spaces). Returns the exit code.
int RunConsole(std::string_view commandLine);

// Steps 2 to 4 of start-up: forms the configuration file paths in the data directory, creating
// the files when missing (with the access rights step on a first run), and hands them to the
// support library and the settings layer. False with a one-line reason when the data
// directory cannot be used.
bool PrepareConfigurationFiles(std::string* reason);

// ---- command line --------------------------------------------------------------------------
// True when the switch occurs anywhere in the line, letters compared without regard to case.
bool HasSwitch(std::string_view commandLine, std::string_view sw);
bool HasQuietSwitch(std::string_view commandLine);
// Every switch the matching looks for, the quiet ones included.
std::vector<std::string> AllSwitches();
// True when a whole word of the line is "--help", "-h" or "/?": the usage text is printed and
// nothing else is done, whatever else the line holds.
bool IsHelpRequest(std::string_view commandLine);
// True when the line holds something but no switch at all (a mistyped one, for instance).
bool NamesNoSwitch(std::string_view commandLine);
// The switches in their matching order, the matching rule with its warning, and the
// environment variables.
std::string UsageText();
// Carries out the first action of the switch table that the line names. False when the line
// names none (the program goes on to the sheet). Otherwise *exitCode is set for the process:
// 0 when the action did what it names, 1 when it failed (rights missing, a service that did
// not install, remove, stop or start, the MMSC library absent, configuration data not deleted).
bool RunCommandLineAction(std::string_view commandLine, int* exitCode);
// "Delete Configuration files for VelmSMS?" and, on Yes, the private data directory removed.
enum class DeleteOutcome {
    Deleted,
    Declined,  // the answer was No
    NotAsked,  // the private data directory is the program directory: never deleted
    Failed,    // something of it could not be deleted (said in a message box)
};
DeleteOutcome DeleteConfigurationData();

// Removes a directory with everything below it; entries whose names begin with '.' are
// skipped; failures are ignored. An empty path does nothing.
void DeleteDirectoryTree(const std::string& path);

// Removes stale per-user copies of the data ($HOME/AppData/Local/VirtualStore/...).
void RemoveStaleUserCopies();

// ---- watcher thread ------------------------------------------------------------------------
// What the watcher does when another process wrote a later restart trigger. The default starts
// a fresh copy of the program in place of this one (same console address and token, the same
// process id); it returns only when that failed (reported on stderr), and this copy goes on.
using RelaunchFn = void (*)();
void SetRelaunchAction(RelaunchFn fn);
void RelaunchSelf();

void StartWatcher();
// Sets the stop request and waits (30 checks, 1 second apart) for the watcher to finish.
// True when it finished.
bool StopWatcher();

// ---- exit ----------------------------------------------------------------------------------
// Offers to activate the gateway service when connections exist and it is not active.
void OfferServiceActivation();

// The service manager: registering, starting, stopping, removing and querying the gateway's
// services. Two backends, chosen at run time: systemd when /run/systemd/system exists (unit
// files in /etc/systemd/system, driven through systemctl), else the supervisor backend, which
// keeps the definitions in a store directory (the private data directory's "services/") and
// runs each service as a detached process with a pid file.
//
// Supervisor store, per service name N:
//   N.service  the definition (DisplayName=, Executable=, Start=auto, ErrorControl=normal,
//              Environment=NAME=value lines)
//   N.pid      "pid starttime" of the running process, written when it is started
//   N.ready    written by the service itself once it runs (its pid); the path reaches it in
//              VELMSMS_SERVICE_READY_FILE
//   N.stop     written when the stop control is sent (the pid it was sent to)
// State of N: no live process with the recorded pid and start time = stopped; a stop sent =
// stop pending; ready = running; otherwise start pending.
//
// Changes need root, as the Windows service manager needs administrator rights; queries work
// for every user who can read the store.
//
// VELMSMS_SERVICE_BACKEND=supervisor (or systemd) overrides the choice: tests use it so that a
// machine with systemd never gets their services registered system-wide.
#pragma once

#include <string>
#include <vector>

namespace svcmgr {

enum class State { Stopped, StartPending, Running, StopPending };
enum class Backend { Systemd, Supervisor };

struct Definition {
    std::string name;                      // "VelmSMS"
    std::string unit;                      // systemd unit name without ".service" ("velmsms")
    std::string displayName;               // "Velm SMS/MMS Gateway"
    std::string executable;                // full path
    std::vector<std::string> environment;  // "NAME=value" given to the service process
};

// An open manager. allAccess is set when the manager was opened for changes.
struct Manager {
    Backend backend = Backend::Supervisor;
    std::string store;  // supervisor store directory, ending in '/'
    bool allAccess = false;
};

Backend ChooseBackend();

// The systemd backend's unit file of a service: what Create writes and what the package ships.
// False when a value cannot be written into a unit file: a line break anywhere, or a quote,
// apostrophe or backslash in the program's path (systemd refuses to run such a program).
bool UnitText(const Definition& d, std::string* text);

// Where the systemd backend writes unit files: /etc/systemd/system/, or the directory in
// VELMSMS_SYSTEMD_UNIT_DIR (tests, which must never register services system-wide).
std::string UnitDirectory();

// Opens the manager for queries (always possible) or for changes (allAccess: needs root; the
// supervisor store is created then). False with *err (errno style) when the rights are missing.
bool OpenManager(const std::string& storeDir, bool allAccess, Manager* m, int* err);

// True when the service is registered.
bool Exists(const Manager& m, const Definition& d);

// The current state; false when the service is not registered.
bool QueryState(const Manager& m, const Definition& d, State* state);

// Registers a new service (automatic start); EEXIST when it exists.
bool Create(const Manager& m, const Definition& d, int* err);

// Rewrites an existing service's definition.
bool ChangeConfig(const Manager& m, const Definition& d, int* err);

// Starts the service; EALREADY when it is already running or pending, ENOENT/EACCES when its
// executable cannot be run.
bool Start(const Manager& m, const Definition& d, int* err);

// Sends the stop control; ESRCH when it is not running.
bool SendStop(const Manager& m, const Definition& d, int* err);

// Removes the registration (a process still running is left to end by itself).
bool Delete(const Manager& m, const Definition& d, int* err);

}  // namespace svcmgr

// Gateway service control: installing, removing, starting, stopping and restarting the two
// services, install-all, the installed/active queries, elevation when the rights are missing,
// and the status blocks the running services publish.
//
// Every change operation takes a mode: kCommandLineMode (1) never offers elevation (the
// command-line switches), kInteractiveMode (0) may ask to run an elevated copy of the program
// with the operation's switch and waits up to 60 s for it.
//
// Waits for a state change are 120 rounds of 1 second that end as soon as the state is
// reached. The environment variable VELMSMS_SERVICE_WAIT_ROUNDS (1..120) lowers the number of
// rounds; it exists for tests of a service that never stops or never starts.
#pragma once

#include <string>

#include "platform/service.h"
#include "platform/shm.h"

enum : int { kInteractiveMode = 0, kCommandLineMode = 1 };

// One service and everything the operations need to know of it.
struct ServiceInfo {
    const char* name;            // "VelmSMS"
    const char* unit;            // systemd unit ("velmsms")
    const char* displayName;     // "Velm SMS/MMS Gateway"
    const char* executable;      // file in the program directory ("velmsms-gatewayd")
    const char* announced;       // program announced to the firewall registration program
    const char* statusNames[2];  // shared memory names, tried in this order (before the
                                 // data directory's suffix, see shm::InstallationSuffix)
    // Elevation switches: install, remove, stop, start, restart.
    const char* installSwitch;
    const char* removeSwitch;
    const char* stopSwitch;
    const char* startSwitch;
    const char* restartSwitch;
    bool writesRestartTrigger;  // a restart writes [SMSGW] ConfigurationUpdateTriggerRestart
};

extern const ServiceInfo kGatewayService;
extern const ServiceInfo kMmscService;

// Status block offsets (each byte a flag, non-zero = true).
enum : size_t {
    kStatusBlockSize = 64,
    kGatewayStopRequest = 0,
    kGatewayWebPortInUse = 2,
    kGatewaySmppServerActive = 3,
    kGatewaySmppPortInUse = 4,
    kMmscHttpPortInUse = 2,
    kMmscSmtpPortInUse = 6,
};

// The service manager's definition of a service whose program lies in programDir (ending in
// '/') and that works on the given directories: what installing it registers, and what the
// package's unit files are made from.
svcmgr::Definition ServiceDefinition(const ServiceInfo& s, const std::string& programDir,
                                     const std::string& dataDir, const std::string& privateDir,
                                     const std::string& logDir);

// ---- the operations on any service (the MMSC library uses these for its own calls) -------
bool ServiceInstalled(const ServiceInfo& s);
bool ServiceActive(const ServiceInfo& s);  // running, start pending or stop pending
bool ServiceInstall(const ServiceInfo& s, int mode);
bool ServiceRemove(const ServiceInfo& s, int mode);
// True when the service is stopped (or not installed) at the end.
bool ServiceStop(const ServiceInfo& s, int mode);
// True when the service is active at the end (also when it was running already). A start the
// manager refuses is said in words: not installed, already running (a notice), else the
// system's text for the error.
bool ServiceStart(const ServiceInfo& s, int mode);
// True when the service was stopped and started again. The rights are checked first: a
// restart that does not happen writes no restart trigger.
bool ServiceRestart(const ServiceInfo& s, int mode);
bool OpenServiceStatus(const ServiceInfo& s, shm::Block* block);
void CloseServiceStatus(shm::Block* block);

// ---- the gateway service ------------------------------------------------------------------
bool IsGatewayInstalled();
bool IsGatewayActive();
bool InstallGatewayService(int mode);
bool RemoveGatewayService(int mode);
bool StopGatewayService(int mode);     // as ServiceStop
bool StartGatewayService(int mode);    // as ServiceStart
bool RestartGatewayService(int mode);  // as ServiceRestart
bool InstallAllServices(int mode);

// ---- the MMSC service, asked through the MMSC library (loaded, asked, released) -----------
bool IsMmscInstalled();
bool IsMmscActive();

// ---- status blocks ------------------------------------------------------------------------
// The blocks of the services of this console's data directory: the plain names for the default
// data directory, the names with the directory's suffix for any other.
bool OpenGatewayStatus(shm::Block* block);
bool OpenMmscStatus(shm::Block* block);
inline void CloseGatewayStatus(shm::Block* block) {
    CloseServiceStatus(block);
}
inline void CloseMmscStatus(shm::Block* block) {
    CloseServiceStatus(block);
}

// ---- the restart trigger baseline (the watcher compares against it) ---------------------
void SetRestartTriggerBaseline(const std::string& value);
std::string RestartTriggerBaseline();

// ---- elevation ----------------------------------------------------------------------------
// Makes the elevation offer for a switch: only in interactive mode, when the program is not
// root and pkexec or sudo is there, and only when the user answers Yes. Then runs this
// program elevated with the switch (and the console's resolved directories) and waits up to
// 60 s; when pkexec or sudo refuses (sudo -n needs a password), says so with the command to
// run as root instead. True when the offer was made; *exitCode is then the elevated copy's
// exit status, -1 when it did not run or has not ended.
bool OfferElevation(int mode, const char* switchText, int* exitCode = nullptr);

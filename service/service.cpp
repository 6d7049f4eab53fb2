// The service operations over the platform service manager: the same operations serve the
// gateway service (here) and the MMSC service (through the MMSC library).
#include "service/service.h"

#include <errno.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "config/directories.h"
#include "config/settings.h"
#include "platform/process.h"
#include "platform/service.h"
#include "ui/msgbox.h"
#include "ui/wait.h"

const ServiceInfo kGatewayService = {
    "VelmSMS",
    "velmsms",
    "Velm SMS/MMS Gateway",
    "velmsms-gatewayd",
    "velmsms-gatewayd",
    {"/VELM_SMSGW_ShMem", "/Global-VELM_SMSGW_ShMem"},
    "/INSTALLSMSSERVICE",
    "/REMOVESMSSERVICE",
    "/STOPSMSSERVICE",
    "/STARTSMSSERVICE",
    "/RESTARTSMSSERVICE",
    true,
};

const ServiceInfo kMmscService = {
    "VelmMMSC",           "velmsmsmmsc",        "VelmSMS MMSC",
    "velmsms-mmscd",      "velmsms-mmscd",      {"/VELM_MMSC_ShMem", "/Global-VELM_MMSC_ShMem"},
    "/INSTALLMMSSERVICE", "/REMOVEMMSSERVICE",  "/STOPMMSSERVICE",
    "/STARTMMSSERVICE",   "/RESTARTMMSSERVICE", false,
};

namespace {

const char* const kRightsInstall = "Administrator rights are required for service installation.";
const char* const kRightsModify = "Administrator rights are required for service modification.";
const char* const kRightsInstallOrModify =
    "Administrator rights are required for service installation or modification.";
const char* const kElevationQuestion =
    "Administrator rights are required for service installation or modification.\r\n\r\n"
    "If you continue, Windows will ask you to confirm that you will allow this application to "
    "assume administrator rights to perform this task.\r\n\r\nDo you wish to continue?";
const char* const kFirewallHelper = "velmsms-fwhelper";

std::mutex gBaselineLock;
std::string gBaseline;

int WaitRounds() {
    const char* e = getenv("VELMSMS_SERVICE_WAIT_ROUNDS");
    if (!e || !*e) return 120;
    int n = atoi(e);
    return n >= 1 && n <= 120 ? n : 120;
}

// The directory absolute and without "." or ".." steps, ending in '/'.
std::string Absolute(const std::string& dir) {
    std::error_code ec;
    std::string abs = std::filesystem::absolute(dir, ec).lexically_normal().string();
    if (ec || abs.empty()) return dir;
    if (abs.back() != '/') abs += '/';
    return abs;
}

svcmgr::Definition DefinitionOf(const ServiceInfo& s) {
    return ServiceDefinition(s, ProgramDirectory(), DataDirectory(), PrivateDataDirectory(),
                             LogDirectory());
}

// Absolute: the path of the ready file travels to the service, which runs in "/".
std::string StoreDir() {
    return Absolute(PrivateDataDirectory()) + "services/";
}

bool OpenManager(bool allAccess, svcmgr::Manager* m) {
    int err = 0;
    return svcmgr::OpenManager(StoreDir(), allAccess, m, &err);
}

void Box(const std::string& text, unsigned flags) {
    MessageBox(nullptr, text, kProgramTitle, flags);
}

// Sleeps one wait round (1 second), ending early when done() turns true.
void SleepRound(bool (*done)(const ServiceInfo&), const ServiceInfo& s, bool wantDone) {
    for (int i = 0; i < 10; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (done(s) == wantDone) return;
    }
}

void WriteStopByte(const ServiceInfo& s) {
    shm::Block b;
    if (!OpenServiceStatus(s, &b)) return;
    if (b.writable && b.size > kGatewayStopRequest) b.bytes[kGatewayStopRequest] = 1;
    CloseServiceStatus(&b);
}

// Before registering: announce the service's program to the firewall registration program,
// when there is one; it is not waited for.
void RunFirewallHelper(const ServiceInfo& s) {
    std::string helper = ProgramDirectory() + kFirewallHelper;
    std::string full;
    if (!proc::FindInPath(helper, &full)) return;
    int err = 0;
    proc::SpawnDetached({helper, ProgramDirectory() + s.announced, s.displayName},
                        proc::CurrentEnvironment(), &err);
}

// Steps 2 to 4 of an install with the manager open: announce, create or reconfigure, start.
bool RegisterAndStart(const svcmgr::Manager& m, const ServiceInfo& s) {
    RunFirewallHelper(s);
    svcmgr::Definition d = DefinitionOf(s);
    int err = 0;
    bool exists = svcmgr::Exists(m, d);
    bool written = exists ? svcmgr::ChangeConfig(m, d, &err) : svcmgr::Create(m, d, &err);
    if (!written && err == EINVAL) {
        // Neither rights nor the manager are at fault: the paths cannot be put into a unit.
        Box("The service \"" + std::string(s.displayName) + "\" cannot be " +
                (exists ? "changed" : "installed") + ": its program " + d.executable +
                " or one of its directories holds a line break, or the program's path a quote, "
                "apostrophe or backslash, which a systemd unit cannot hold. Install the "
                "gateway in a directory without them.",
            MB_ICONERROR | MB_SETFOREGROUND);
        return false;
    }
    if (!written && !exists) {
        char msg[200];
        snprintf(msg, sizeof msg,
                 "CreateService Failed, %lu\r\nAdministrator rights are required for service "
                 "installation.",
                 static_cast<unsigned long>(err));
        Box(msg, MB_SETFOREGROUND);
        return false;
    }
    svcmgr::Start(m, d, &err);  // a failed start is not reported here
    return true;
}

// Stop with the manager open: the stop control, the stop byte, then wait while active. True
// when the service is no longer active at the end.
bool StopAndWait(const svcmgr::Manager& m, const ServiceInfo& s, bool byteBeforeWait) {
    int err = 0;
    svcmgr::SendStop(m, DefinitionOf(s), &err);
    if (byteBeforeWait) WriteStopByte(s);
    int rounds = WaitRounds();
    for (int i = 0; i < rounds && ServiceActive(s); ++i) {
        WriteStopByte(s);
        SleepRound(ServiceActive, s, false);
    }
    return !ServiceActive(s);
}

// "... did not stop within 120 seconds." and the like, after a wait that ran out.
void WaitRanOut(const ServiceInfo& s, const char* what) {
    char msg[300];
    snprintf(msg, sizeof msg, "The service \"%s\" did not %s within %d seconds.", s.displayName,
             what, WaitRounds());
    Box(msg, MB_ICONERROR);
}

// A start the manager refused, in words: the two refusals an administrator meets most, else
// the system's text for the error.
void ReportStartRefused(const ServiceInfo& s, const svcmgr::Definition& d, bool registered,
                        int err) {
    char msg[1200];
    std::string program;
    if (!registered) {
        snprintf(msg, sizeof msg, "Error starting service \"%s\": it is not installed.",
                 s.displayName);
    } else if (err == EALREADY) {
        // Not an error for whoever wanted it running: said, but as a notice.
        snprintf(msg, sizeof msg, "The service \"%s\" is already running.", s.displayName);
        Box(msg, MB_ICONINFORMATION);
        return;
    } else if ((err == ENOENT || err == EACCES || err == ENOEXEC) &&
               !proc::FindInPath(d.executable, &program)) {
        snprintf(msg, sizeof msg,
                 "Error starting service \"%s\": its program %s cannot be run: %s (error %d).",
                 s.displayName, d.executable.c_str(), std::strerror(err), err);
    } else {
        snprintf(msg, sizeof msg, "Error starting service \"%s\": %s (error %d).", s.displayName,
                 std::strerror(err), err);
    }
    Box(msg, MB_ICONERROR);
}

}  // namespace

svcmgr::Definition ServiceDefinition(const ServiceInfo& s, const std::string& programDir,
                                     const std::string& dataDir, const std::string& privateDir,
                                     const std::string& logDir) {
    svcmgr::Definition d;
    d.name = s.name;
    d.unit = s.unit;
    d.displayName = s.displayName;
    d.executable = programDir + s.executable;
    // The service works on the directories of the console that registered it; it runs in "/",
    // so a relative directory is made absolute first.
    d.environment = {"VELMSMS_DATA_DIR=" + Absolute(dataDir),
                     "VELMSMS_PRIVATE_DIR=" + Absolute(privateDir),
                     "VELMSMS_LOG_DIR=" + Absolute(logDir)};
    return d;
}

// ---- queries ------------------------------------------------------------------------------

bool ServiceInstalled(const ServiceInfo& s) {
    svcmgr::Manager m;
    if (!OpenManager(false, &m)) return false;
    return svcmgr::Exists(m, DefinitionOf(s));
}

bool ServiceActive(const ServiceInfo& s) {
    svcmgr::Manager m;
    if (!OpenManager(false, &m)) return false;
    svcmgr::State st;
    if (!svcmgr::QueryState(m, DefinitionOf(s), &st)) return false;
    return st != svcmgr::State::Stopped;
}

bool IsGatewayInstalled() {
    return ServiceInstalled(kGatewayService);
}
bool IsGatewayActive() {
    return ServiceActive(kGatewayService);
}

// ---- changes ------------------------------------------------------------------------------

bool ServiceInstall(const ServiceInfo& s, int mode) {
    svcmgr::Manager m;
    if (!OpenManager(true, &m)) {
        if (OfferElevation(mode, s.installSwitch)) return ServiceInstalled(s);
        Box(kRightsInstall, MB_SETFOREGROUND);
        return false;
    }
    return RegisterAndStart(m, s);
}

bool ServiceRemove(const ServiceInfo& s, int mode) {
    if (!ServiceInstalled(s)) return true;
    svcmgr::Manager m;
    if (OpenManager(true, &m)) {
        StopAndWait(m, s, false);
        int err = 0;
        svcmgr::Delete(m, DefinitionOf(s), &err);  // a failed delete still counts as removed
        return true;
    }
    if (OfferElevation(mode, s.removeSwitch)) return !ServiceInstalled(s);
    Box(kRightsModify, MB_SETFOREGROUND);
    return false;
}

bool ServiceStop(const ServiceInfo& s, int mode) {
    svcmgr::Manager m;
    if (OpenManager(true, &m)) {
        // With the rights, a service that is not registered has nothing to stop.
        if (!svcmgr::Exists(m, DefinitionOf(s))) return true;
        if (StopAndWait(m, s, true)) return true;
        WaitRanOut(s, "stop");
        return false;
    }
    if (OfferElevation(mode, s.stopSwitch)) return !ServiceActive(s);
    Box(kRightsInstallOrModify, MB_ICONERROR | MB_TASKMODAL | MB_SETFOREGROUND);
    return false;
}

bool ServiceStart(const ServiceInfo& s, int mode) {
    svcmgr::Manager m;
    if (OpenManager(true, &m)) {
        svcmgr::Definition d = DefinitionOf(s);
        int err = 0;
        bool registered = svcmgr::Exists(m, d);
        bool started = registered && svcmgr::Start(m, d, &err);
        if (!started) ReportStartRefused(s, d, registered, err);
        // A service that is not registered never becomes active: nothing to wait for.
        if (!registered) return false;
        int rounds = WaitRounds();
        for (int i = 0; i < rounds && !ServiceActive(s); ++i) SleepRound(ServiceActive, s, true);
        bool active = ServiceActive(s);
        if (started && !active) WaitRanOut(s, "start");
        return active;
    }
    if (OfferElevation(mode, s.startSwitch)) return ServiceActive(s);
    Box(kRightsInstallOrModify, MB_ICONERROR | MB_TASKMODAL | MB_SETFOREGROUND);
    return false;
}

bool ServiceRestart(const ServiceInfo& s, int mode) {
    svcmgr::Manager m;
    if (!OpenManager(true, &m)) {
        // Nothing is restarted here, so nothing is written: every other console would re-launch
        // (and lose its unsaved edits) for a restart that never happened. An elevated copy
        // writes the trigger itself when it restarts the service.
        int code = -1;
        if (OfferElevation(mode, s.restartSwitch, &code)) return code == 0;
        Box(kRightsInstallOrModify, MB_ICONERROR | MB_TASKMODAL | MB_SETFOREGROUND);
        return false;
    }
    svcmgr::Definition d = DefinitionOf(s);
    if (!svcmgr::Exists(m, d)) {
        ReportStartRefused(s, d, false, 0);
        return false;
    }
    if (s.writesRestartTrigger) {
        // The baseline first, so this process's own watcher never takes the new value for a
        // restart made elsewhere.
        std::string stamp = Timestamp14();
        SetRestartTriggerBaseline(stamp);
        WriteSetting("SMSGW", "ConfigurationUpdateTriggerRestart", stamp);
    }
    int cursor = ShowWaitCursor();
    bool stopped = ServiceStop(s, mode);
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    bool started = ServiceStart(s, mode);
    RestoreCursor(cursor);
    return stopped && started;
}

bool InstallGatewayService(int mode) {
    return ServiceInstall(kGatewayService, mode);
}
bool RemoveGatewayService(int mode) {
    return ServiceRemove(kGatewayService, mode);
}
bool StopGatewayService(int mode) {
    return ServiceStop(kGatewayService, mode);
}
bool StartGatewayService(int mode) {
    return ServiceStart(kGatewayService, mode);
}
bool RestartGatewayService(int mode) {
    return ServiceRestart(kGatewayService, mode);
}

bool InstallAllServices(int mode) {
    svcmgr::Manager m;
    if (!OpenManager(true, &m)) {
        if (OfferElevation(mode, "/INSTALLSERVICE"))
            return IsGatewayInstalled() && IsMmscInstalled();
        Box(kRightsInstall, MB_SETFOREGROUND);
        return false;
    }
    if (!RegisterAndStart(m, kGatewayService)) return false;
    return RegisterAndStart(m, kMmscService);
}

// ---- the MMSC queries through its library -------------------------------------------------

namespace {

// Loads the MMSC library, calls the named no-argument queries in turn and releases it; true
// only when every one was found and answered non-zero.
bool AskMmscLibrary(const std::vector<const char*>& calls) {
    void* lib = proc::LoadLibrary(ProgramDirectory() + "libmmscdll.so");
    if (!lib) return false;
    bool all = true;
    std::vector<int (*)()> fns;
    for (const char* name : calls) {
        auto fn = reinterpret_cast<int (*)()>(proc::FindSymbol(lib, name));
        if (!fn) all = false;
        fns.push_back(fn);
    }
    if (all)
        for (auto fn : fns)
            if (fn() == 0) {
                all = false;
                break;
            }
    proc::FreeLibrary(lib);
    return all;
}

}  // namespace

bool IsMmscInstalled() {
    return AskMmscLibrary({"IsMMSCServiceInstalled"});
}
bool IsMmscActive() {
    return AskMmscLibrary({"IsMMSCServiceInstalled", "IsMMSCServiceActive"});
}

// ---- status blocks ------------------------------------------------------------------------

bool OpenServiceStatus(const ServiceInfo& s, shm::Block* block) {
    // The block of this console's installation: a service on another data directory publishes
    // its block under another name and is never read or stopped from here.
    std::string suffix = shm::InstallationSuffix(DataDirectory());
    for (const char* name : s.statusNames)
        if (shm::Open(name + suffix, block)) return true;
    return false;
}

void CloseServiceStatus(shm::Block* block) {
    shm::Close(block);
}

bool OpenGatewayStatus(shm::Block* block) {
    return OpenServiceStatus(kGatewayService, block);
}
bool OpenMmscStatus(shm::Block* block) {
    return OpenServiceStatus(kMmscService, block);
}

// ---- restart trigger baseline -------------------------------------------------------------

void SetRestartTriggerBaseline(const std::string& value) {
    std::lock_guard<std::mutex> g(gBaselineLock);
    gBaseline = value.substr(0, 49);
}

std::string RestartTriggerBaseline() {
    std::lock_guard<std::mutex> g(gBaselineLock);
    return gBaseline;
}

// ---- elevation ----------------------------------------------------------------------------

namespace {

// How an elevation program says it could not get the rights: its exit code and, for sudo, the
// words it prints (run in the C locale, so they are not translated).
struct ElevationRefusal {
    const char* program;  // "sudo" or "pkexec"
    int code;
    const char* says;  // part of its standard error; "" for any
    const char* reason;
};
const ElevationRefusal kElevationRefusals[] = {
    {"sudo", 1, "password is required", "sudo needs a password and cannot ask for one here"},
    {"pkexec", 126, "", "the authentication was cancelled"},
    {"pkexec", 127, "", "pkexec did not grant them (is an authentication agent running?)"},
};

// One word of a command an administrator can paste into a shell.
std::string ShellWord(const std::string& w) {
    if (!w.empty() && w.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                          "0123456789_-+=/.,:@%") == std::string::npos)
        return w;
    std::string q = "'";
    for (char c : w) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The elevated copy's command line after the elevation program: env(1) with every directory
// the console works on, resolved and absolute whether or not it came from the environment (a
// copy that resolved them itself, as root, would register the service in root's store), and
// the service backend, then this program with the switch.
std::vector<std::string> ElevatedCommand(const std::string& env, const char* switchText) {
    return {env,
            "VELMSMS_DATA_DIR=" + Absolute(DataDirectory()),
            "VELMSMS_PRIVATE_DIR=" + Absolute(PrivateDataDirectory()),
            "VELMSMS_LOG_DIR=" + Absolute(LogDirectory()),
            std::string("VELMSMS_SERVICE_BACKEND=") +
                (svcmgr::ChooseBackend() == svcmgr::Backend::Systemd ? "systemd" : "supervisor"),
            proc::SelfExe(),
            switchText};
}

// Tells the administrator when the elevation program refused, with the command to run as root
// instead. True when it had refused.
bool ReportElevationRefused(const std::string& program, int code, const std::string& errText,
                            const std::vector<std::string>& command) {
    std::string base = program.substr(program.rfind('/') + 1);
    for (const ElevationRefusal& r : kElevationRefusals) {
        if (base != r.program || code != r.code) continue;
        if (*r.says && errText.find(r.says) == std::string::npos) continue;
        std::string text = std::string("Administrator rights could not be obtained: ") + r.reason +
                           ".\r\n\r\nRun this command as root instead:\r\n";
        for (size_t i = 0; i < command.size(); ++i) text += (i ? " " : "") + ShellWord(command[i]);
        Box(text, MB_ICONERROR | MB_TASKMODAL | MB_SETFOREGROUND);
        return true;
    }
    return false;
}

}  // namespace

bool OfferElevation(int mode, const char* switchText, int* exitCode) {
    if (exitCode) *exitCode = -1;
    if (mode == kCommandLineMode || proc::IsRoot()) return false;
    std::string pkexec, sudo, env;
    bool havePkexec = proc::FindInPath("pkexec", &pkexec);
    bool haveSudo = !havePkexec && proc::FindInPath("sudo", &sudo);
    if ((!havePkexec && !haveSudo) || !proc::FindInPath("env", &env)) return false;
    int answer = MessageBox(nullptr, kElevationQuestion, kProgramTitle,
                            MB_YESNOCANCEL | MB_TASKMODAL | MB_SETFOREGROUND);
    if (answer != IDYES) return false;
    // pkexec and sudo clear the environment: the directories travel through env(1).
    std::vector<std::string> command = ElevatedCommand(env, switchText);
    std::vector<std::string> argv;
    if (havePkexec)
        argv = {pkexec};
    else
        argv = {sudo, "-n"};
    argv.insert(argv.end(), command.begin(), command.end());
    std::string errText;
    int code = -1, err = 0;
    bool ended = proc::RunPassingStderr(argv, {"LC_ALL=C"}, 60000, &errText, &code, &err);
    if (ended && !ReportElevationRefused(argv[0], code, errText, command) && exitCode)
        *exitCode = code;
    return true;
}

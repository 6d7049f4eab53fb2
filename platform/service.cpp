// The two service manager backends: systemd through systemctl, and the supervisor backend of
// definition files, pid files and detached processes.
#include "platform/service.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/process.h"

namespace svcmgr {

namespace {

// Default directory for unit files, used by UnitDirectory when VELMSMS_SYSTEMD_UNIT_DIR is unset
// or empty; the trailing '/' matters because unit paths are formed by plain concatenation.
const char* const kUnitDir = "/etc/systemd/system/";

// ---- small file helpers -------------------------------------------------------------------

bool ReadFile(const std::string& path, std::string* out) {
    // Binary mode keeps the bytes as they are; an empty file gives an empty string and true, and
    // false means only that the file could not be opened.
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    std::ostringstream ss;
    ss << f.rdbuf();
    *out = ss.str();
    return true;
}

// Writes through a temporary file and rename, so that a reader never sees half a file.
bool WriteFileAtomic(const std::string& path, const std::string& text, mode_t mode, int* err) {
    // The temporary file sits beside the target, in the same directory, so the final rename
    // replaces the target in one step.
    std::string tmp = path + ".tmp";
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) {
        *err = errno;
        return false;
    }
    size_t off = 0;
    // write may take fewer bytes than asked, so the loop resumes at off; EINTR is retried, and a
    // zero-byte write counts as a failure, reported as EIO when errno says nothing.
    while (off < text.size()) {
        ssize_t w = write(fd, text.data() + off, text.size() - off);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            *err = errno ? errno : EIO;
            close(fd);
            unlink(tmp.c_str());
            return false;
        }
        off += static_cast<size_t>(w);
    }
    // Sets the exact mode: open's mode is reduced by the umask and is not applied at all when a
    // leftover .tmp already exists.
    fchmod(fd, mode);
    // fsync comes before the rename so that the new name never points at data still unwritten; on
    // any failure the temporary file is removed and the target keeps its old content.
    if (fsync(fd) != 0 || close(fd) != 0) {
        *err = errno;
        unlink(tmp.c_str());
        return false;
    }
    if (rename(tmp.c_str(), path.c_str()) != 0) {
        *err = errno;
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

// Any successful stat counts, whatever the kind of file.
bool FileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// ---- supervisor backend -------------------------------------------------------------------

std::string StorePath(const Manager& m, const Definition& d, const char* ext) {
    // store already ends in '/' (OpenManager adds it), so a store "/var/lib/x/services/" and
    // ".pid" give "/var/lib/x/services/VelmSMS.pid" for the service VelmSMS.
    return m.store + d.name + ext;
}

// Serialises changes between consoles (and a console and an elevated copy of itself).
struct StoreLock {
    int fd = -1;
    explicit StoreLock(const Manager& m) {
        // A manager opened only for queries takes no lock; if the lock file cannot be opened, the
        // change runs unlocked.
        if (!m.allAccess) return;
        fd = open((m.store + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) flock(fd, LOCK_EX);
    }
    ~StoreLock() {
        if (fd >= 0) close(fd);  // releases the lock
    }
};

// start is the process start time from proc::StartTime; 0 means it was not known, and LivePid then
// matches by pid alone.
struct PidRecord {
    int pid = 0;
    unsigned long long start = 0;
};

// Parses "pid start"; a file holding only a pid leaves start at 0, and the read succeeds only for
// a positive pid.
bool ReadPid(const std::string& path, PidRecord* r) {
    std::string text;
    if (!ReadFile(path, &text)) return false;
    std::istringstream ss(text);
    ss >> r->pid >> r->start;
    return r->pid > 0;
}

// For the .stop and .ready files, which hold a bare pid; a missing or unparsable file gives 0,
// which never equals a live pid.
int ReadPidOnly(const std::string& path) {
    std::string text;
    if (!ReadFile(path, &text)) return 0;
    return atoi(text.c_str());
}

// The live process of the service, or 0.
int LivePid(const Manager& m, const Definition& d) {
    PidRecord r;
    if (!ReadPid(StorePath(m, d, ".pid"), &r)) return 0;
    // The start time guards against pid reuse: a record "1234 5678" whose pid 1234 now reports
    // start time 9999 belongs to another process, so the service counts as not running.
    unsigned long long now = proc::StartTime(r.pid);
    if (now == 0 || (r.start != 0 && now != r.start)) return 0;
    return r.pid;
}

// Missing files are ignored; clearing before a start keeps a .ready or .stop from an earlier run
// out of the new run's state.
void ClearRunFiles(const Manager& m, const Definition& d) {
    unlink(StorePath(m, d, ".pid").c_str());
    unlink(StorePath(m, d, ".ready").c_str());
    unlink(StorePath(m, d, ".stop").c_str());
}

// The format ReadDefinition reads back; Start= and ErrorControl= are written for the store's
// format but not read.
std::string DefinitionText(const Definition& d) {
    std::string t;
    t += "DisplayName=" + d.displayName + "\n";
    t += "Executable=" + d.executable + "\n";
    t += "Start=auto\nErrorControl=normal\n";
    for (const std::string& e : d.environment) t += "Environment=" + e + "\n";
    return t;
}

bool ReadDefinition(const Manager& m, const Definition& key, Definition* d) {
    std::string text;
    if (!ReadFile(StorePath(m, key, ".service"), &text)) return false;
    *d = Definition{};
    d->name = key.name;
    d->unit = key.unit;
    std::istringstream ss(text);
    std::string line;
    // Lines without '=' are skipped, and the value is everything after the first '=', so
    // "Environment=A=b" keeps "A=b"; keys other than the three below are ignored.
    while (std::getline(ss, line)) {
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string k = line.substr(0, eq), v = line.substr(eq + 1);
        if (k == "DisplayName")
            d->displayName = v;
        else if (k == "Executable")
            d->executable = v;
        else if (k == "Environment")
            d->environment.push_back(v);
    }
    return true;
}

bool SupState(const Manager& m, const Definition& d, State* state) {
    if (!FileExists(StorePath(m, d, ".service"))) return false;
    int pid = LivePid(m, d);
    // The order decides the state: a stop mark is checked before the ready mark, so a running
    // service that was sent a stop reports StopPending; either mark counts only when it names the
    // live pid.
    if (pid == 0)
        *state = State::Stopped;
    else if (ReadPidOnly(StorePath(m, d, ".stop")) == pid)
        *state = State::StopPending;
    else if (ReadPidOnly(StorePath(m, d, ".ready")) == pid)
        *state = State::Running;
    else
        *state = State::StartPending;
    return true;
}

bool SupStart(const Manager& m, const Definition& key, int* err) {
    // The lock covers the whole check, spawn and pid-file write, so two consoles cannot both start
    // the same service.
    StoreLock lock(m);
    Definition d;
    if (!ReadDefinition(m, key, &d)) {
        *err = ENOENT;
        return false;
    }
    if (LivePid(m, d) != 0) {
        *err = EALREADY;
        return false;
    }
    ClearRunFiles(m, d);
    std::vector<std::string> env = d.environment;
    env.push_back("PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin");
    env.push_back("VELMSMS_SERVICE_NAME=" + d.name);
    // The service learns through this variable where to write its pid once it runs, which turns
    // StartPending into Running.
    env.push_back("VELMSMS_SERVICE_READY_FILE=" + StorePath(m, d, ".ready"));
    int pid = proc::SpawnDetached({d.executable}, env, err);
    if (pid < 0) return false;
    // Taken right after the spawn; if it is 0 the record holds 0 and LivePid matches by pid only.
    unsigned long long start = proc::StartTime(pid);
    char rec[64];
    snprintf(rec, sizeof rec, "%d %llu\n", pid, start);
    int werr = 0;
    if (!WriteFileAtomic(StorePath(m, d, ".pid"), rec, 0644, &werr)) {
        // Without its pid file the service could never be stopped through us: end it.
        proc::Terminate(pid);
        *err = werr;
        return false;
    }
    return true;
}

bool SupStop(const Manager& m, const Definition& d, int* err) {
    StoreLock lock(m);
    int pid = LivePid(m, d);
    if (pid == 0) {
        *err = ESRCH;
        return false;
    }
    char rec[32];
    snprintf(rec, sizeof rec, "%d\n", pid);
    // The stop mark is written before the signal so that queries show StopPending while the
    // process ends; only Terminate's result decides the return value.
    WriteFileAtomic(StorePath(m, d, ".stop"), rec, 0644, err);
    if (!proc::Terminate(pid)) {
        *err = errno;
        return false;
    }
    return true;
}

bool SupDelete(const Manager& m, const Definition& d, int* err) {
    StoreLock lock(m);
    // The definition goes first; run files of a process still alive are kept, so its pid record
    // stays with it.
    if (unlink(StorePath(m, d, ".service").c_str()) != 0) {
        *err = errno;
        return false;
    }
    if (LivePid(m, d) == 0) ClearRunFiles(m, d);
    return true;
}

// ---- systemd backend ----------------------------------------------------------------------

std::string UnitPath(const Definition& d) {
    // UnitDirectory always ends in '/', so this yields e.g. "/etc/systemd/system/velmsms.service".
    return UnitDirectory() + d.unit + ".service";
}

// Returns -1 when systemctl is not on PATH, else RunCapture's result with a 60 s limit; a null out
// discards the output.
int Systemctl(const std::vector<std::string>& args, std::string* out) {
    std::string exe;
    if (!proc::FindInPath("systemctl", &exe)) return -1;
    std::vector<std::string> argv{exe};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string ignored;
    return proc::RunCapture(argv, out ? out : &ignored, 60000);
}

// One value for a unit file: '%' would be taken for a specifier ("%h" is a home directory),
// so it is doubled. A line break would end the setting and start another line of the unit, so
// such a value cannot be written at all.
bool UnitValue(const std::string& v, std::string* out) {
    // Example: "50% load" becomes "50%% load"; any line break or NUL character makes the value
    // unwritable and false is returned.
    out->clear();
    for (char c : v) {
        if (c == '\n' || c == '\r' || c == '\0') return false;
        if (c == '%') *out += '%';
        *out += c;
    }
    return true;
}

// A double-quoted word of a unit: backslash and quote escaped. systemd takes no quote,
// apostrophe or backslash in the name of the program it runs, so for the program (isProgram)
// they make the word impossible. '$' needs no doubling: it is substituted neither in the
// program's name nor in Environment=.
bool QuotedUnitWord(const std::string& v, bool isProgram, std::string* out) {
    // Example: the environment word A="x" becomes "A=\"x\"" with its quotes escaped; for the
    // program, a quote, apostrophe or backslash in the path returns false.
    std::string plain;
    if (!UnitValue(v, &plain)) return false;
    *out = "\"";
    for (char c : plain) {
        if (c == '"' || c == '\\' || (c == '\'' && isProgram)) {
            if (isProgram) return false;
            *out += '\\';
        }
        *out += c;
    }
    *out += '"';
    return true;
}

// The unit file stays written when enable fails (EIO); the daemon-reload result is not checked.
bool SdWriteUnit(const Definition& d, int* err) {
    std::string text;
    if (!UnitText(d, &text)) {
        *err = EINVAL;
        return false;
    }
    if (!WriteFileAtomic(UnitPath(d), text, 0644, err)) return false;
    Systemctl({"daemon-reload"}, nullptr);
    if (Systemctl({"enable", d.unit + ".service"}, nullptr) != 0) {
        *err = EIO;
        return false;
    }
    return true;
}

bool SdState(const Definition& d, State* state) {
    if (!FileExists(UnitPath(d))) return false;
    std::string out;
    if (Systemctl({"show", "-p", "ActiveState", "--value", d.unit + ".service"}, &out) != 0)
        return false;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    if (out == "active" || out == "reloading")
        *state = State::Running;
    else if (out == "activating")
        *state = State::StartPending;
    else if (out == "deactivating")
        *state = State::StopPending;
    else
        *state = State::Stopped;
    return true;
}

}  // namespace

// A trailing '/' is added when missing: "/tmp/units" becomes "/tmp/units/".
std::string UnitDirectory() {
    const char* dir = getenv("VELMSMS_SYSTEMD_UNIT_DIR");
    if (!dir || !*dir) return kUnitDir;
    std::string d = dir;
    if (d.back() != '/') d += '/';
    return d;
}

bool UnitText(const Definition& d, std::string* text) {
    std::string description, exec;
    if (!UnitValue(d.displayName, &description) || !QuotedUnitWord(d.executable, true, &exec))
        return false;
    // The gateway binds the addresses its configuration names, which exist only once the
    // network is up.
    std::string t = "[Unit]\nDescription=" + description +
                    "\nWants=network-online.target\nAfter=network-online.target\n\n"
                    "[Service]\nType=simple\nExecStart=" +
                    exec + "\n";
    for (const std::string& e : d.environment) {
        std::string word;
        if (!QuotedUnitWord(e, false, &word)) return false;
        t += "Environment=" + word + "\n";
    }
    // KillMode=mixed sends SIGTERM to the main process only and kills the unit's remaining
    // processes after the stop timeout of 120 s.
    t += "KillMode=mixed\nTimeoutStopSec=120\n\n[Install]\nWantedBy=multi-user.target\n";
    *text = t;
    return true;
}

Backend ChooseBackend() {
    // Any other value of the variable falls through to detection by the /run/systemd/system
    // directory.
    const char* forced = getenv("VELMSMS_SERVICE_BACKEND");
    if (forced && strcmp(forced, "supervisor") == 0) return Backend::Supervisor;
    if (forced && strcmp(forced, "systemd") == 0) return Backend::Systemd;
    struct stat st;
    return stat("/run/systemd/system", &st) == 0 && S_ISDIR(st.st_mode) ? Backend::Systemd
                                                                        : Backend::Supervisor;
}

bool OpenManager(const std::string& storeDir, bool allAccess, Manager* m, int* err) {
    *err = 0;
    m->backend = ChooseBackend();
    m->store = storeDir;
    // An empty store stays empty, giving paths relative to the working directory.
    if (!m->store.empty() && m->store.back() != '/') m->store += '/';
    m->allAccess = false;
    if (!allAccess) return true;
    if (!proc::IsRoot()) {
        *err = EACCES;
        return false;
    }
    if (m->backend == Backend::Supervisor) {
        // mkdir creates only the last component; an existing store is accepted, and writability is
        // checked separately because root can lack it on a read-only filesystem.
        if (mkdir(m->store.c_str(), 0755) != 0 && errno != EEXIST) {
            *err = errno;
            return false;
        }
        if (access(m->store.c_str(), W_OK) != 0) {
            *err = errno;
            return false;
        }
    }
    // Set only after every check passed, so a failed open leaves the manager usable for queries
    // only.
    m->allAccess = true;
    return true;
}

bool Exists(const Manager& m, const Definition& d) {
    return FileExists(m.backend == Backend::Systemd ? UnitPath(d) : StorePath(m, d, ".service"));
}

bool QueryState(const Manager& m, const Definition& d, State* state) {
    return m.backend == Backend::Systemd ? SdState(d, state) : SupState(m, d, state);
}

namespace {

// Create (the service must not exist) and ChangeConfig (it must).
bool WriteDefinition(const Manager& m, const Definition& d, bool mustExist, int* err) {
    *err = 0;
    if (!m.allAccess) {
        *err = EACCES;
        return false;
    }
    // Create passes mustExist false, so an existing service gives EEXIST; ChangeConfig passes
    // true, so a missing one gives ENOENT.
    if (Exists(m, d) != mustExist) {
        *err = mustExist ? ENOENT : EEXIST;
        return false;
    }
    if (m.backend == Backend::Systemd) return SdWriteUnit(d, err);
    StoreLock lock(m);
    return WriteFileAtomic(StorePath(m, d, ".service"), DefinitionText(d), 0644, err);
}

}  // namespace

bool Create(const Manager& m, const Definition& d, int* err) {
    return WriteDefinition(m, d, false, err);
}

bool ChangeConfig(const Manager& m, const Definition& d, int* err) {
    return WriteDefinition(m, d, true, err);
}

bool Start(const Manager& m, const Definition& d, int* err) {
    *err = 0;
    if (!m.allAccess) {
        *err = EACCES;
        return false;
    }
    if (m.backend == Backend::Supervisor) return SupStart(m, d, err);
    State s;
    if (!SdState(d, &s)) {
        *err = ENOENT;
        return false;
    }
    if (s != State::Stopped) {
        *err = EALREADY;
        return false;
    }
    // Checked here because the start below is queued with --no-block and returns before the
    // program runs, so a missing or non-executable binary would not be reported.
    if (access(d.executable.c_str(), X_OK) != 0) {
        *err = errno;
        return false;
    }
    if (Systemctl({"start", "--no-block", d.unit + ".service"}, nullptr) != 0) {
        *err = EIO;
        return false;
    }
    return true;
}

bool SendStop(const Manager& m, const Definition& d, int* err) {
    *err = 0;
    if (!m.allAccess) {
        *err = EACCES;
        return false;
    }
    if (m.backend == Backend::Supervisor) return SupStop(m, d, err);
    State s;
    if (!SdState(d, &s) || s == State::Stopped) {
        *err = ESRCH;
        return false;
    }
    // --no-block returns at once; queries show StopPending until systemd has stopped the unit.
    if (Systemctl({"stop", "--no-block", d.unit + ".service"}, nullptr) != 0) {
        *err = EIO;
        return false;
    }
    return true;
}

bool Delete(const Manager& m, const Definition& d, int* err) {
    *err = 0;
    if (!m.allAccess) {
        *err = EACCES;
        return false;
    }
    if (m.backend == Backend::Supervisor) return SupDelete(m, d, err);
    // The disable result is not checked, so a unit that was never enabled can still be removed;
    // daemon-reload afterwards makes systemd drop the deleted unit.
    Systemctl({"disable", d.unit + ".service"}, nullptr);
    if (unlink(UnitPath(d).c_str()) != 0) {
        *err = errno;
        return false;
    }
    Systemctl({"daemon-reload"}, nullptr);
    return true;
}

}  // namespace svcmgr

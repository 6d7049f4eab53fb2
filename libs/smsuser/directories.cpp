// Where the gateway keeps its data, private data, programs and logs.
//
// data directory:    $VELMSMS_DATA_DIR, else /var/lib/velmsms/ for root, else
//                    $XDG_DATA_HOME/velmsms/ (or ~/.local/share/velmsms/)
// private directory: $VELMSMS_PRIVATE_DIR, else the data directory
// program directory: the directory this library was loaded from (the console, the services
//                    and the companion libraries sit side by side there)
// log directory:     $VELMSMS_LOG_DIR, else the data directory
// Every path ends in '/', and directories are created when missing.
#include <dlfcn.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "libs/smsuser/smsuser.h"

namespace {

constexpr size_t kPathBuf = 260;

std::string WithSlash(std::string p) {
    if (p.empty() || p.back() != '/') p.push_back('/');
    return p;
}

// mkdir -p; failures are left for the caller to notice when it uses the directory.
void MakeDirs(const std::string& path) {
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos == path.size() || path[pos] == '/') {
            std::string part = path.substr(0, pos);
            if (mkdir(part.c_str(), 0775) != 0 && errno != EEXIST) return;
        }
    }
}

std::string Env(const char* name) {
    const char* v = getenv(name);
    return v ? std::string(v) : std::string();
}

std::string HomeDirectory() {
    std::string home = Env("HOME");
    if (!home.empty()) return home;
    struct passwd* pw = getpwuid(getuid());
    return pw && pw->pw_dir ? pw->pw_dir : "/tmp";
}

std::string DataDir() {
    std::string d = Env("VELMSMS_DATA_DIR");
    if (d.empty()) {
        if (geteuid() == 0) {
            d = "/var/lib/velmsms";
        } else {
            std::string xdg = Env("XDG_DATA_HOME");
            d = (xdg.empty() ? HomeDirectory() + "/.local/share" : xdg) + "/velmsms";
        }
    }
    return WithSlash(d);
}

std::string ProgramDir() {
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&ProgramDir), &info) && info.dli_fname) {
        char resolved[PATH_MAX];
        if (realpath(info.dli_fname, resolved)) {
            std::string p(resolved);
            return p.substr(0, p.rfind('/') + 1);
        }
    }
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "./";
    std::string p(buf, size_t(n));
    return p.substr(0, p.rfind('/') + 1);
}

// Copies a directory path into the caller's 260-byte buffer. A path that does not fit is
// not cut (a cut path names another directory): the buffer is left empty instead.
char* Fill(char* buf, const std::string& dir, bool create) {
    if (!buf) return buf;
    if (create) MakeDirs(dir);
    if (dir.size() >= kPathBuf) {
        buf[0] = '\0';
        return buf;
    }
    memcpy(buf, dir.c_str(), dir.size() + 1);
    return buf;
}

std::string OrData(const char* var) {
    std::string d = Env(var);
    return d.empty() ? DataDir() : WithSlash(d);
}

}  // namespace

extern "C" {

char* GetProgramDataDirectory(char* buf) { return Fill(buf, DataDir(), true); }
char* GetPrivateDataDirectory(char* buf) { return Fill(buf, OrData("VELMSMS_PRIVATE_DIR"), true); }
char* GetRealProgramDirectory(char* buf) { return Fill(buf, ProgramDir(), false); }
char* GetLogDirectory(char* buf) { return Fill(buf, OrData("VELMSMS_LOG_DIR"), true); }
char* GetDebugLogDirectory(char* buf) { return Fill(buf, OrData("VELMSMS_LOG_DIR") + "DEBUG/", true); }
char* GetMMSCDebugLogDirectory(char* buf) {
    return Fill(buf, OrData("VELMSMS_LOG_DIR") + "MMSCDEBUG/", true);
}

int SetVelmSMSTrustees(const char* dir) {
    if (!dir || !*dir) return 0;
    struct stat st;
    if (stat(dir, &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
    // The services run as root or in the directory's group: let the group write, and make
    // new files inherit the group.
    return chmod(dir, (st.st_mode & 07777) | S_IRWXG | S_ISGID) == 0 ? 1 : 0;
}

}  // extern "C"

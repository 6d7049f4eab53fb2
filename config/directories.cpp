// The gateway's directories from the support library and the directory keys, and the
// connection status files.
#include "config/directories.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "config/settings.h"
#include "libs/smsuser/smsuser.h"

namespace {

using DirCall = char* (*)(char*);

// The library call fills a zeroed 260-byte buffer, and the result is its text up to the first zero
// byte, so a call that writes nothing gives an empty string.
std::string FromLibrary(DirCall call) {
    char buf[260] = {0};
    call(buf);
    return buf;
}

// A directory read from a file may end in '\' (written on another system) or nothing.
std::string WithSlash(std::string p) {
    // Only a final backslash becomes '/', and backslashes inside the text stay. A slash is then
    // added unless one already ends the text, so "dir" gives "dir/".
    if (!p.empty() && p.back() == '\\') p.back() = '/';
    if (p.empty() || p.back() != '/') p.push_back('/');
    return p;
}

// mkdir -p. The last directory, when made here, gets lastMode whatever the umask (the account
// directories hold passwords and usage: 0770).
bool MakeDir(const std::string& path, mode_t lastMode = 0775) {
    // Trailing slashes are stripped, keeping a lone "/", so that the last directory is the one
    // reached at pos == p.size() and gets lastMode.
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    // Each prefix that ends at a '/' or at the end is made in turn, so "a/b/c" tries "a", "a/b",
    // then "a/b/c". Starting at 1 skips the root of an absolute path. A component that already
    // exists (EEXIST) is passed over and keeps its own mode; any other error stops at once.
    for (size_t pos = 1; pos <= p.size(); ++pos) {
        if (pos == p.size() || p[pos] == '/') {
            std::string part = p.substr(0, pos);
            bool last = pos == p.size();
            if (mkdir(part.c_str(), last ? lastMode : 0775) == 0) {
                // mkdir's mode is masked by the umask, so chmod sets lastMode exactly. Directories
                // made with 0775 are left to the umask.
                if (last && lastMode != 0775) chmod(part.c_str(), lastMode);
            } else if (errno != EEXIST) {
                return false;
            }
        }
    }
    // The result rests on this stat, not on mkdir: a path that already existed counts as made,
    // while a plain file in its place gives false even though mkdir only reported EEXIST.
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

enum class File { Smsgw, Mmsc };

// A non-empty key wins and is returned with a trailing slash but is never created. Only the
// default is made, and only when create is set; it is returned whether or not mkdir succeeded.
std::string KeyedDirectory(File file, const char* section, const char* key, const std::string& def,
                           bool create, mode_t mode = 0775) {
    std::string v = file == File::Smsgw ? ReadSetting(section, key) : ReadMmscSetting(section, key);
    if (!v.empty()) return WithSlash(v);
    if (create) MakeDir(def, mode);
    return def;
}

// The file is read only when it is a regular file. Any failure at open, fstat or read gives an
// empty string.
std::string ReadStatusFile(const std::string& path) {
    // Never waits: a pipe in a status file's place would block the page's refresh for good.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return {};
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return {};
    }
    char buf[250];
    ssize_t n;
    // There is a single read of at most 250 bytes, repeated only when a signal interrupts it, so a
    // longer file is cut to its first 250 bytes.
    do {
        n = read(fd, buf, sizeof buf);
    } while (n < 0 && errno == EINTR);
    close(fd);
    if (n <= 0) return {};
    std::string text(buf, size_t(n));
    // Text from the first zero byte on is dropped, then trailing CR, LF and spaces.
    text = text.substr(0, text.find('\0'));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

}  // namespace

std::string DataDirectory() {
    return FromLibrary(GetProgramDataDirectory);
}
std::string PrivateDataDirectory() {
    return FromLibrary(GetPrivateDataDirectory);
}
std::string ProgramDirectory() {
    return FromLibrary(GetRealProgramDirectory);
}
std::string LogDirectory() {
    return FromLibrary(GetLogDirectory);
}

// "a:b/c" becomes "a-b-c". Longer dot names such as "..." are kept as they are.
std::string FileSafeName(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        if (c == ':' || c == '/' || c == '\\') c = '-';
    // "." and ".." would name the directory itself or its parent.
    if (out == "." || out == "..") out.assign(out.size(), '-');
    return out;
}

// A null or empty subname gives the queue directory itself. Because slashes are replaced, a
// subname is always one directory level below it.
std::string GetQueueDirectory(const char* subname) {
    std::string q = KeyedDirectory(File::Smsgw, "SMSGW", "QDir", DataDirectory() + "Q/", true);
    if (!subname || !*subname) return q;
    std::string sub = q + FileSafeName(subname) + "/";
    return MakeDir(sub) ? sub : q;
}

std::string GetSmsInboxDirectory() {
    return KeyedDirectory(File::Smsgw, "SMSGW", "SmsInDir", DataDirectory() + "SMS-IN/", false);
}

std::string GetMmsInboxDirectory() {
    return KeyedDirectory(File::Smsgw, "SMSGW", "MMSDir", DataDirectory() + "MMS-IN/", true);
}

std::string GetPhpDirectory() {
    return KeyedDirectory(File::Smsgw, "SMSGW", "PHPDir", DataDirectory() + "PHP/", false);
}

// The account directory is made with 0770 on every call, but unlike GetQueueDirectory its path is
// returned even when mkdir fails.
std::string GetUsersDirectory(const char* account) {
    // Accounts keep passwords and usage: their directories are closed to other users.
    std::string u =
        KeyedDirectory(File::Smsgw, "SMSGW", "UsersDir", DataDirectory() + "USERS/", true, 0770);
    if (!account || !*account) return u;
    std::string dir = u + FileSafeName(account) + "/";
    MakeDir(dir, 0770);
    return dir;
}

std::string GetMmscQueueDirectory() {
    return KeyedDirectory(File::Mmsc, "MMSC", "VASPQDir", DataDirectory() + "VASPQ/", true);
}

std::string GetVaspConfigDirectory() {
    // The default is the data directory itself, and with create false nothing is made.
    return KeyedDirectory(File::Mmsc, "MMSC", "VASPConfigDir", DataDirectory(), false);
}

std::string ReadConnectionStatus(std::string_view connectionName) {
    // The status file is "<private data dir><safe name>.ERR", so "COM:1" reads "COM-1.ERR".
    return ReadStatusFile(PrivateDataDirectory() + FileSafeName(connectionName) + ".ERR");
}

std::string ReadMmscRouteStatus(std::string_view route) {
    // The prefix is joined before the name is made safe, so route "r/1" reads
    // "MMSCROUTE--r-1.ERR".
    return ReadStatusFile(PrivateDataDirectory() +
                          FileSafeName("MMSCROUTE--" + std::string(route)) + ".ERR");
}

// This uses the default 0775 for the last directory too, so it gets no chmod.
bool MakeDirectories(const std::string& path) {
    return MakeDir(path);
}

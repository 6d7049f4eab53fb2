// Flag files of live SMPP client sessions: created and locked by the gateway's SMPP server,
// tested by the console with a non-blocking lock.
#include "libs/smsuser/activeusers.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "libs/smsuser/smsuser.h"

namespace {

void MakeDirs(const std::string& dir) {
    for (size_t pos = 1; pos <= dir.size(); ++pos) {
        if (pos == dir.size() || dir[pos] == '/') mkdir(dir.substr(0, pos).c_str(), 0775);
    }
}

// The file still at the path is the one open on fd (a console may have deleted the old one
// between our open and our lock).
bool SameFile(int fd, const char* path) {
    struct stat a, b;
    return fstat(fd, &a) == 0 && stat(path, &b) == 0 && a.st_ino == b.st_ino &&
           a.st_dev == b.st_dev;
}

}  // namespace

extern "C" char* SMSActiveUsersDirectory(char* buf, size_t size) {
    char priv[4096];
    GetPrivateDataDirectory(priv);
    std::string dir = std::string(priv) + "SMPPData/ActiveUsers/";
    MakeDirs(dir);
    if (!buf || size == 0) return buf;
    if (dir.size() >= size) {
        buf[0] = '\0';
        return buf;
    }
    std::memcpy(buf, dir.c_str(), dir.size() + 1);
    return buf;
}

extern "C" int SMSCreateActiveUserFlag(const char* origin, unsigned serial, char bindType,
                                       const char* account, char* path, size_t size) {
    if (!origin || !*origin || std::strpbrk(origin, "-/") || !account || !*account ||
        std::strchr(account, '/') || std::strcmp(account, ".") == 0 ||
        (bindType != 'T' && bindType != 'S' && bindType != 'R') || !path || size == 0)
        return -1;
    char dir[4096];
    SMSActiveUsersDirectory(dir, sizeof dir);
    if (!dir[0]) return -1;
    int n = std::snprintf(path, size, "%s%s-%u-%c-%s.FLG", dir, origin, serial, bindType, account);
    if (n < 0 || size_t(n) >= size) return -1;
    for (int attempt = 0; attempt < 100; ++attempt) {
        int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) return -1;
        // A console testing this name holds a shared lock for a moment: wait for it.
        if (flock(fd, LOCK_EX) == 0 && SameFile(fd, path)) return fd;
        close(fd);
    }
    return -1;
}

extern "C" void SMSReleaseActiveUserFlag(int fd, const char* path) {
    if (path && *path && fd >= 0 && SameFile(fd, path)) unlink(path);
    if (fd >= 0) close(fd);
}

extern "C" int SMSActiveUserFlagIsLive(const char* path) {
    if (!path || !*path) return 0;
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return 0;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return 0;
    }
    // Shared, so that two consoles testing the same flag do not take each other for a session.
    if (flock(fd, LOCK_SH | LOCK_NB) != 0) {
        int err = errno;
        close(fd);
        return err == EWOULDBLOCK ? 1 : 0;
    }
    if (SameFile(fd, path)) unlink(path);  // stale: its session ended without removing it
    close(fd);
    return 0;
}

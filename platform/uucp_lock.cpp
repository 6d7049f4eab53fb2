// UUCP lock files: take, recognise a stale one, release.
#include "platform/uucp_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "platform/process.h"

namespace uucp {

namespace {

// A lock whose text cannot be read as a pid may be one that another program is still writing;
// it counts as stale only once it is this old.
constexpr time_t kUnreadableLockAgeSec = 10;
constexpr int kAttempts = 3;
// The highest pid Linux can give (PID_MAX_LIMIT).
constexpr int32_t kMaxPid = 4194304;

std::string Reason(int err) {
    return strerror(err);
}

// The pid in the lock file, 0 when it cannot be read as one; *age is its age in seconds.
int ReadLockPid(const std::string& path, time_t* age, int* err) {
    *err = 0;
    *age = 0;
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *err = errno;
        return 0;
    }
    struct stat st;
    if (fstat(fd, &st) == 0) *age = time(nullptr) - st.st_mtime;
    char buf[64];
    ssize_t n;
    do {
        n = read(fd, buf, sizeof buf);
    } while (n < 0 && errno == EINTR);
    close(fd);
    return n > 0 ? ParseLockPid(buf, size_t(n)) : 0;
}

bool WriteAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

}  // namespace

std::string LockDirectory() {
    const char* env = getenv("VELMSMS_LOCK_DIR");
    std::string dir = env && *env ? env : "/run/lock";
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

std::string LockFileFor(const std::string& device) {
    std::string name;
    if (device.compare(0, 5, "/dev/") == 0) {
        name = device.substr(5);
    } else {
        size_t slash = device.rfind('/');
        name = slash == std::string::npos ? device : device.substr(slash + 1);
    }
    for (char& c : name)
        if (c == '/') c = '_';
    return "LCK.." + name;
}

int ParseLockPid(const char* text, size_t len) {
    size_t i = 0;
    while (i < len && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i < len && text[i] >= '0' && text[i] <= '9') {
        long long pid = 0;
        for (; i < len && text[i] >= '0' && text[i] <= '9'; ++i) {
            pid = pid * 10 + (text[i] - '0');
            if (pid > INT32_MAX) return 0;
        }
        // Only a line end or spaces may follow the digits.
        for (; i < len; ++i)
            if (text[i] != '\n' && text[i] != '\r' && text[i] != ' ' && text[i] != '\0') return 0;
        return static_cast<int>(pid);
    }
    // The old binary form: the pid as a 4-byte integer in the machine's order (no pid is
    // above the kernel's limit, which four text bytes always are).
    if (len == 4) {
        int32_t pid;
        std::memcpy(&pid, text, 4);
        return pid > 0 && pid <= kMaxPid ? pid : 0;
    }
    return 0;
}

LockResult TakeLock(const std::string& device, std::string* lockPath, int* holderPid,
                    std::string* note) {
    lockPath->clear();
    *holderPid = 0;
    note->clear();
    std::string dir = LockDirectory();
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *note = "the lock directory " + dir +
                (stat(dir.c_str(), &st) != 0 ? " does not exist" : " is not a directory");
        return LockResult::kNoLocking;
    }
    std::string path = dir + "/" + LockFileFor(device);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
            char text[16];
            int n = snprintf(text, sizeof text, "%10d\n", static_cast<int>(getpid()));
            bool ok = WriteAll(fd, text, size_t(n));
            close(fd);
            if (!ok) {
                int err = errno;
                unlink(path.c_str());
                *note = "the lock file " + path + " could not be written (" + Reason(err) + ")";
                return LockResult::kNoLocking;
            }
            *lockPath = path;
            return LockResult::kTaken;
        }
        int err = errno;
        if (err != EEXIST) {
            *note = "no lock file can be made in " + dir + " (" + Reason(err) + ")";
            return LockResult::kNoLocking;
        }
        time_t age = 0;
        int readErr = 0;
        int pid = ReadLockPid(path, &age, &readErr);
        if (readErr == ENOENT) continue;  // released meanwhile
        bool stale = pid > 0 ? !proc::IsAlive(pid) : age >= kUnreadableLockAgeSec;
        if (!stale) {
            *holderPid = pid;
            return LockResult::kHeld;
        }
        if (unlink(path.c_str()) != 0 && errno != ENOENT) {
            *note = "the stale lock file " + path + " of an ended process cannot be removed (" +
                    Reason(errno) + ")";
            return LockResult::kNoLocking;
        }
    }
    return LockResult::kHeld;  // others keep taking it between our attempts
}

void ReleaseLock(const std::string& lockPath) {
    if (lockPath.empty()) return;
    time_t age;
    int err;
    if (ReadLockPid(lockPath, &age, &err) == static_cast<int>(getpid())) unlink(lockPath.c_str());
}

}  // namespace uucp

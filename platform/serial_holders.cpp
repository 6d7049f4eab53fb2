// Who holds a device: a scan of /proc/<pid>/fd for descriptors on the same device number, and
// the command names of processes.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/serial.h"

namespace serial {

namespace {

// Calls fn(pid) for every process in /proc.
template <class Fn>
void ForEachProcess(Fn fn) {
    DIR* d = opendir("/proc");
    if (!d) return;
    while (dirent* e = readdir(d)) {
        char* end = nullptr;
        long pid = strtol(e->d_name, &end, 10);
        if (pid <= 0 || !end || *end) continue;
        fn(static_cast<int>(pid));
    }
    closedir(d);
}

bool HasOpen(int pid, dev_t rdev) {
    char dir[64];
    snprintf(dir, sizeof dir, "/proc/%d/fd", pid);
    int dfd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return false;  // ended, or another user's process
    DIR* d = fdopendir(dfd);
    if (!d) {
        close(dfd);
        return false;
    }
    bool found = false;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        struct stat st;
        // fstatat follows the fd link to the open file itself.
        if (fstatat(dfd, e->d_name, &st, 0) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == rdev) {
            found = true;
            break;
        }
    }
    closedir(d);
    return found;
}

}  // namespace

std::string CommandName(int pid) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/comm", pid);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char buf[64];
    ssize_t n = read(fd, buf, sizeof buf);
    close(fd);
    if (n <= 0) return {};
    std::string name(buf, size_t(n));
    while (!name.empty() && (name.back() == '\n' || name.back() == '\0')) name.pop_back();
    return name;
}

std::vector<Holder> ProcessesUsing(const std::string& device) {
    std::vector<Holder> out;
    struct stat st;
    if (stat(device.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return out;
    int self = static_cast<int>(getpid());
    ForEachProcess([&](int pid) {
        if (pid != self && HasOpen(pid, st.st_rdev)) out.push_back({pid, CommandName(pid)});
    });
    return out;
}

int FindProcessNamed(const std::string& command) {
    int found = 0;
    ForEachProcess([&](int pid) {
        if (!found && CommandName(pid) == command) found = pid;
    });
    return found;
}

}  // namespace serial

// Non-blocking reads of small data files over POSIX.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace files {

// Each pread reads at offset *got, so a retry after EINTR or a short read continues exactly where
// it stopped. A zero read ends the loop early: a 10-byte file read with cap 64 gives *got 10 and
// true.
bool ReadFileHead(const std::string& path, void* buf, size_t cap, size_t* got) {
    *got = 0;
    // Non-blocking: opening a pipe for reading would otherwise wait for a writer.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    while (ok && *got < cap) {
        ssize_t n = pread(fd, static_cast<char*>(buf) + *got, cap - *got, off_t(*got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        *got += size_t(n);
    }
    close(fd);
    // On a read error the partly filled buf is reported as empty, so callers never act on half a
    // file.
    if (!ok) *got = 0;
    return ok;
}

// stat follows links, so a link to a regular file reports the target's size; *why is written only
// on failure, and *size only on success.
bool RegularFileSize(const std::string& path, uint64_t* size, std::string* why) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        *why = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *why = "it is not a file";
        return false;
    }
    *size = uint64_t(st.st_size);
    return true;
}

bool IsRegularFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace files

// The queue readers' file-system calls over POSIX.
#include "queues/queuefs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace queuefs {

// Keeps the directory's fd so fstatat can resolve entry names relative to it.
struct DirScan {
    DIR* dir;
    int fd;
};

// Returns null on failure; a non-null scan is heap-owned and must be released with CloseDir.
DirScan* OpenDir(const std::string& path) {
    DIR* dir = opendir(path.c_str());
    if (!dir) return nullptr;
    return new DirScan{dir, dirfd(dir)};
}

// The returned name lasts until the next readdir or closedir call and includes "." and "..", as
// readdir gives them.
const char* NextEntry(DirScan* scan, EntryType* type) {
    if (!scan) return nullptr;
    struct dirent* e = readdir(scan->dir);
    if (!e) return nullptr;
    switch (e->d_type) {
        case DT_REG:
            *type = EntryType::File;
            break;
        case DT_DIR:
            *type = EntryType::Directory;
            break;
        case DT_UNKNOWN:
        // fstatat with flags 0 follows links, so a link to a directory reports Directory.
        case DT_LNK: {
            struct stat st;
            if (fstatat(scan->fd, e->d_name, &st, 0) != 0) {
                // A dangling link or an entry gone since the listing: a file that will not open.
                *type = EntryType::File;
            } else if (S_ISDIR(st.st_mode)) {
                *type = EntryType::Directory;
            } else {
                *type = S_ISREG(st.st_mode) ? EntryType::File : EntryType::Other;
            }
            break;
        }
        // FIFOs, sockets and devices all report Other.
        default:
            *type = EntryType::Other;
            break;
    }
    return e->d_name;
}

void CloseDir(DirScan* scan) {
    if (!scan) return;
    closedir(scan->dir);
    delete scan;
}

int OpenForReading(const std::string& path) {
    // O_NONBLOCK stops the open of a FIFO from waiting for a writer.
    return open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
}

void CloseFile(int fd) {
    if (fd >= 0) close(fd);
}

// Uses statx on the fd through an empty path, giving the birth time when the file system reports
// one and the modification time otherwise; anything but a regular file gives false.
bool FileSizeAndCreation(int fd, int64_t* size, std::time_t* created) {
    struct statx stx;
    if (statx(fd, "", AT_EMPTY_PATH, STATX_SIZE | STATX_BTIME | STATX_MTIME | STATX_TYPE, &stx) !=
        0)
        return false;
    if (!S_ISREG(stx.stx_mode)) return false;
    *size = int64_t(stx.stx_size);
    *created = (stx.stx_mask & STATX_BTIME) ? std::time_t(stx.stx_btime.tv_sec)
                                            : std::time_t(stx.stx_mtime.tv_sec);
    return true;
}

// Retries when a signal interrupts the read; returns 0 at end of file and -1 on any other error.
long ReadSome(int fd, char* buf, size_t size) {
    for (;;) {
        ssize_t n = read(fd, buf, size);
        if (n < 0 && errno == EINTR) continue;
        return long(n);
    }
}

bool FileSize(int fd, int64_t* size) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    *size = int64_t(st.st_size);
    return true;
}

// With fixedCap 4096, a size of 4095 fits the fixed buffer and 4096 goes to the heap (size + 16);
// pread starts at offset 0 whatever the file position.
const char* ReadText(int fd, int64_t size, char* fixed, size_t fixedCap,
                     std::unique_ptr<char[]>* heap, size_t* len) {
    *len = 0;
    if (size < 0) return nullptr;
    char* buf = fixed;
    if (size_t(size) + 1 > fixedCap) {
        heap->reset(new (std::nothrow) char[size_t(size) + 16]);
        buf = heap->get();
        if (!buf) return nullptr;
    }
    size_t done = 0;
    while (done < size_t(size)) {
        ssize_t n = pread(fd, buf + done, size_t(size) - done, off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the file shrank while being read: take what is there
        done += size_t(n);
    }
    // done never exceeds size, and the buffer holds size+1, so the terminator always fits.
    buf[done] = '\0';
    *len = done;
    return buf;
}

bool LastWriteTime(const std::string& path, std::time_t* when) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    *when = st.st_mtime;
    return true;
}

bool RemoveEmptyDirectory(const std::string& path) {
    return rmdir(path.c_str()) == 0;
}

// lstat does not follow links, so a dangling link exists.
bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Writes a temporary file in the same directory, syncs it, then renames it over the target, so
// readers see either the old content or all of the new.
bool WriteFileReplacing(const std::string& path, const std::string& data, std::string* why) {
    // The temporary name ends in ".tmp" and starts with "~", so neither the gateway's "*.REQ"
    // scan nor the MMSC's sees it before the rename.
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temp = dir + "~" + name + "." + std::to_string(getpid()) + ".tmp";
    // O_NOFOLLOW refuses a temporary name that is a symbolic link; the 0644 mode is reduced by the
    // umask.
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        *why = std::strerror(errno);
        return false;
    }
    size_t done = 0;
    bool ok = true;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += size_t(n);
    }
    if (ok && fsync(fd) != 0) ok = false;
    // errno is saved before close, which may overwrite it.
    int err = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        unlink(temp.c_str());
        *why = std::strerror(err ? err : EIO);
    }
    return ok;
}

bool RemoveFile(const std::string& path, std::string* why) {
    if (unlink(path.c_str()) == 0 || errno == ENOENT) return true;
    *why = std::strerror(errno);
    return false;
}

}  // namespace queuefs

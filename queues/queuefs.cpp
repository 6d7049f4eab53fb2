// The queue readers' file-system calls over POSIX.
#include "queues/queuefs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace queuefs {

struct DirScan {
    DIR* dir;
    int fd;
};

DirScan* OpenDir(const std::string& path) {
    DIR* dir = opendir(path.c_str());
    if (!dir) return nullptr;
    return new DirScan{dir, dirfd(dir)};
}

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
    return open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
}

void CloseFile(int fd) {
    if (fd >= 0) close(fd);
}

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

bool FileSize(int fd, int64_t* size) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    *size = int64_t(st.st_size);
    return true;
}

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

}  // namespace queuefs

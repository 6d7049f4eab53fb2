// POSIX shared memory for the status blocks, and the per-installation suffix of object names.
#include "platform/shm.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>

namespace shm {

namespace {

// The data directory whose objects keep their plain names.
const char* const kDefaultDataDirectory = "/var/lib/velmsms/";

// The directory's absolute path, links resolved, ending in '/'. A directory that does not
// exist (yet) is made absolute and normalised by its text alone.
std::string ResolvedDirectory(const std::string& dir) {
    std::string path;
    char buf[PATH_MAX];
    if (!dir.empty() && realpath(dir.c_str(), buf)) {
        path = buf;
    } else {
        std::error_code ec;
        std::filesystem::path abs = std::filesystem::absolute(dir.empty() ? "." : dir, ec);
        path = (ec ? std::filesystem::path(dir) : abs).lexically_normal().string();
    }
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // Trailing slashes are cut and exactly one is added back, so "/data//" and "/data" both become
    // "/data/". The root alone stays "/". An empty dir skips realpath and is resolved as ".".
    return path == "/" ? path : path + "/";
}

// FNV-1a xors each byte into the hash and then multiplies. Unsigned overflow wraps modulo 2^64,
// and the hash relies on that.
uint64_t Fnv1a64(const std::string& text) {
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

bool MapWhole(int fd, Block* block, int prot) {
    struct stat st;
    // The mapping length is the object's current size, so a block is mapped whole. An object of
    // size 0, such as one not yet sized by Create, is refused.
    if (fstat(fd, &st) != 0 || st.st_size <= 0) return false;
    void* p = mmap(nullptr, static_cast<size_t>(st.st_size), prot, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) return false;
    block->bytes = static_cast<unsigned char*>(p);
    block->size = static_cast<size_t>(st.st_size);
    block->writable = (prot & PROT_WRITE) != 0;
    // Device and inode are kept so that RemoveOwn can tell this object from a later one under the
    // same name.
    block->dev = st.st_dev;
    block->ino = st.st_ino;
    return true;
}

}  // namespace

std::string InstallationSuffix(const std::string& dataDir) {
    std::string resolved = ResolvedDirectory(dataDir);
    // The default directory is resolved the same way, so any spelling of it, or a link to it, gets
    // the empty suffix.
    if (resolved == ResolvedDirectory(kDefaultDataDirectory)) return "";
    char suffix[24];
    snprintf(suffix, sizeof suffix, "-%016llx", static_cast<unsigned long long>(Fnv1a64(resolved)));
    return suffix;
}

// The block is reset first, so a failed call leaves it empty. Only EACCES leads to the read-only
// retry; any other open error fails at once.
bool Open(const std::string& name, Block* block) {
    *block = Block{};
    int fd = shm_open(name.c_str(), O_RDWR | O_CLOEXEC, 0);
    int prot = PROT_READ | PROT_WRITE;
    if (fd < 0 && errno == EACCES) {
        // A block owned by the service's account: an unprivileged console can still read it.
        fd = shm_open(name.c_str(), O_RDONLY | O_CLOEXEC, 0);
        prot = PROT_READ;
    }
    if (fd < 0) return false;
    bool ok = MapWhole(fd, block, prot);
    close(fd);
    if (!ok) *block = Block{};
    return ok;
}

bool Create(const std::string& name, size_t size, Block* block) {
    *block = Block{};
    // The umask is cleared around the open so that mode 0644 applies as given. O_EXCL makes an
    // existing name fail with EEXIST.
    mode_t old = umask(0);
    int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    umask(old);
    if (fd < 0) return false;
    if (ftruncate(fd, static_cast<off_t>(size)) != 0 ||
        !MapWhole(fd, block, PROT_READ | PROT_WRITE)) {
        // errno is saved before shm_unlink and close can change it, and EIO is reported when it is
        // 0. Unlinking leaves no unsized or unmapped block behind.
        int e = errno;
        shm_unlink(name.c_str());
        close(fd);
        errno = e ? e : EIO;
        return false;
    }
    close(fd);
    return true;
}

void Close(Block* block) {
    if (block->bytes) munmap(block->bytes, block->size);
    *block = Block{};
}

void RemoveOwn(const std::string& name, const Block& created) {
    int fd = shm_open(name.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) return;
    struct stat st;
    // The identity recorded at mapping must still be in created. Close resets it to 0, which is
    // why this must run before Close.
    bool same = fstat(fd, &st) == 0 && st.st_dev == created.dev && st.st_ino == created.ino;
    close(fd);
    if (same) shm_unlink(name.c_str());
}

void Remove(const std::string& name) {
    shm_unlink(name.c_str());
}

}  // namespace shm

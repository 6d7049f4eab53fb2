// POSIX shared memory for the status blocks.
#include "platform/shm.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace shm {

namespace {

bool MapWhole(int fd, Block* block, int prot) {
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size <= 0) return false;
    void* p = mmap(nullptr, static_cast<size_t>(st.st_size), prot, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) return false;
    block->bytes = static_cast<unsigned char*>(p);
    block->size = static_cast<size_t>(st.st_size);
    block->writable = (prot & PROT_WRITE) != 0;
    return true;
}

}  // namespace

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
    mode_t old = umask(0);
    int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    umask(old);
    if (fd < 0) return false;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        int e = errno;
        close(fd);
        errno = e;
        return false;
    }
    if (static_cast<size_t>(st.st_size) < size && ftruncate(fd, static_cast<off_t>(size)) != 0) {
        int e = errno;
        close(fd);
        errno = e;
        return false;
    }
    bool ok = MapWhole(fd, block, PROT_READ | PROT_WRITE);
    int e = errno;
    close(fd);
    errno = e;
    return ok;
}

void Close(Block* block) {
    if (block->bytes) munmap(block->bytes, block->size);
    *block = Block{};
}

void Remove(const std::string& name) {
    shm_unlink(name.c_str());
}

}  // namespace shm

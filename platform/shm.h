// Named shared memory blocks (POSIX shm): the small status blocks the services publish and the
// console opens, maps, uses and closes on every use.
//
// Every name is a POSIX shm name ("/VELM_SMSGW_ShMem"); the blocks are system-wide, so tests
// that start the services take the CTest resource lock "velmsms_status_blocks".
#pragma once

#include <cstddef>
#include <string>

namespace shm {

struct Block {
    unsigned char* bytes = nullptr;
    size_t size = 0;
    bool writable = false;  // false when only a read-only view could be had
};

// Opens an existing block read-write (read-only when that is all the caller may) and maps it
// whole; false when it does not exist, cannot
// be opened or mapped (nothing is left open then).
bool Open(const std::string& name, Block* block);

// Creates the block (or opens the one that exists) with at least size bytes, mode 0644 so that
// every user can read it; a new block starts zeroed. False with errno set on failure.
bool Create(const std::string& name, size_t size, Block* block);

// Unmaps the view.
void Close(Block* block);

// Removes the name (the service does this when it stops).
void Remove(const std::string& name);

}  // namespace shm

// Named shared memory blocks (POSIX shm): the small status blocks the services publish and the
// console opens, maps, uses and closes on every use; and the names of such system-wide objects.
//
// Two installations on one host (a second data directory, tests) must never meet on one
// object: every name a service and its console share carries InstallationSuffix of their data
// directory, which is empty for the default data directory only.
#pragma once

#include <cstddef>
#include <string>

namespace shm {

struct Block {
    unsigned char* bytes = nullptr;
    size_t size = 0;
    bool writable = false;  // false when only a read-only view could be had
    // The object's identity, so that its creator removes its own block and never one that
    // replaced it under the same name.
    unsigned long long dev = 0, ino = 0;
};

// The suffix a data directory's object names carry: empty for the default data directory
// /var/lib/velmsms/ (the one the directory resolver gives root when VELMSMS_DATA_DIR is not
// set), so that its objects keep their plain names ("/VELM_SMSGW_ShMem"); else "-" and 16 hex
// digits of a hash (64-bit FNV-1a) of the directory's absolute path with symbolic links
// resolved and one trailing '/'. Any spelling of one directory (relative, with "//", "/./" or
// a link in it) gives the same suffix.
std::string InstallationSuffix(const std::string& dataDir);

// Opens an existing block read-write (read-only when that is all the caller may) and maps it
// whole; false when it does not exist, cannot be opened or mapped (nothing is left open then).
bool Open(const std::string& name, Block* block);

// Creates a new block of size bytes, zeroed, mode 0644 so that every user can read it. False
// with errno set on failure, EEXIST when a block of that name exists already.
bool Create(const std::string& name, size_t size, Block* block);

// Unmaps the view.
void Close(Block* block);

// Removes the name when it still names the block the caller created (before Close); a block
// that replaced it under the same name is left alone.
void RemoveOwn(const std::string& name, const Block& created);

// Removes the name whatever it names (a block left by a service that died).
void Remove(const std::string& name);

}  // namespace shm

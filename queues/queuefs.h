// The file-system calls the queue readers need (directory enumeration, file times, whole-file
// reads), kept apart so that the parsing and listing code stays free of OS headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

namespace queuefs {

// An open directory enumeration; entries come in the file system's order, "." and ".."
// included.
struct DirScan;
enum class EntryType { File, Directory, Other };
DirScan* OpenDir(const std::string& path);
// The next entry's name (valid until the next call) or nullptr at the end. The type of an
// entry the directory listing does not tell is looked up (following symbolic links).
const char* NextEntry(DirScan* scan, EntryType* type);
void CloseDir(DirScan* scan);

// Opens a file for reading (the gateway may be writing it: no lock is taken); -1 on failure.
int OpenForReading(const std::string& path);
void CloseFile(int fd);

// Size and creation time (birth time where the file system keeps it, else the last
// modification time) of an open file; false when they cannot be read.
bool FileSizeAndCreation(int fd, int64_t* size, std::time_t* created);
// Reads the next bytes of an open file (at most size); the count, 0 at the end, -1 on error.
long ReadSome(int fd, char* buf, size_t size);
// Size of an open file; false when it cannot be read.
bool FileSize(int fd, int64_t* size);

// Reads up to size bytes of an open file from its start into fixed (fixedCap bytes) or, when
// larger, into a heap block size + 16 bytes; the text is NUL-terminated. Returns the text
// and its length (0 when nothing could be read).
const char* ReadText(int fd, int64_t size, char* fixed, size_t fixedCap,
                     std::unique_ptr<char[]>* heap, size_t* len);

// Last write time of a path; false when it cannot be read.
bool LastWriteTime(const std::string& path, std::time_t* when);
// Removes an empty directory; false otherwise.
bool RemoveEmptyDirectory(const std::string& path);

// True when something exists at path (a dangling link counts).
bool Exists(const std::string& path);

// Writes data as the whole new content of path: first into a temporary file beside it (a name
// no queue pattern matches), flushed, then renamed over path, so that a service scanning the
// directory never reads a half-written file. False with *why set (the system's text) when it
// cannot; nothing is left behind then.
bool WriteFileReplacing(const std::string& path, const std::string& data, std::string* why);

// Removes a file. True when it is gone afterwards (also when it was already gone); false with
// *why set (the system's text) when it is still there.
bool RemoveFile(const std::string& path, std::string* why);

}  // namespace queuefs

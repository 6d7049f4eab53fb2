// Reads of small data files that answer at once: a pipe, a device or a directory where a
// counter, status or log file is expected is refused, never waited on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace files {

// Reads the first cap bytes of a regular file into buf; false when it is missing, not a
// regular file or cannot be read (*got is then 0). A file shorter than cap gives what it has.
bool ReadFileHead(const std::string& path, void* buf, size_t cap, size_t* got);

// Size of a regular file; false when it is missing or not a regular file, with the reason.
bool RegularFileSize(const std::string& path, uint64_t* size, std::string* why);

// True when path (links followed) is a regular file.
bool IsRegularFile(const std::string& path);

}  // namespace files

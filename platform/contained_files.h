// Files kept inside a directory (the HTTP template directories): the entries of a directory
// that stay inside it, and a small text file read without following a link out of the
// directory or blocking on a FIFO.
#pragma once

#include <string>
#include <vector>

namespace contained {

// The directory entries of dir that are directories inside it: real subdirectories, and links
// whose target resolves to a directory under dir. A missing or unreadable dir gives none.
std::vector<std::string> InsideSubdirectories(const std::string& dir);

// True when path names something (a link counts, even a dangling one).
bool Exists(const std::string& path);

// Reads base + relative, which must resolve (links followed) to a regular file under base, of
// at most maxBytes. False with why ("does not exist", "is not a regular file", "lies outside
// ...", "is larger than 65536 bytes", "cannot be read: Permission denied").
bool ReadFileInside(const std::string& base, const std::string& relative, size_t maxBytes,
                    std::string* text, std::string* why);

}  // namespace contained

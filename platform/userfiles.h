// Files only the user may read: the console's browser redirect file lives in a directory only
// the user can enter ($XDG_RUNTIME_DIR, or one made for it) and is itself 0600, so the one-time
// address inside never shows on a command line or to another local user.
#pragma once

#include <string>

namespace userfiles {

// A directory only this user can enter: $XDG_RUNTIME_DIR when it is the user's own directory
// with no group or other access, else a new 0700 directory in the temporary directory (*made
// is then true and the caller removes it). False when neither can be had.
bool PrivateDirectory(std::string* dir, bool* made);

// Creates path (which must not exist) as a 0600 file holding text, never through a link.
bool WritePrivateFile(const std::string& path, const std::string& text);

// True when path is a regular file (not a link) of this user that no one else may read.
bool IsOwnPrivateFile(const std::string& path);

// Reads a small file whole; false when it cannot.
bool ReadSmallFile(const std::string& path, std::string* text);

// Removes a file or an empty directory; a missing one is not an error.
void RemovePath(const std::string& path);

}  // namespace userfiles

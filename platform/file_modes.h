// Keeping files that hold secrets from other local users.
#pragma once

#include <string>

namespace filemodes {

// Takes every permission of "others" from a regular file (never through a link), leaving the
// owner's and the group's (the gateway's group may need to read it). True when the file now
// grants others nothing; false when it is missing, not a regular file, or cannot be changed.
bool RemoveOtherAccess(const std::string& path);

}  // namespace filemodes

// Where the TLS library keeps its files: the gateway's data directory and, for the private key,
// the private data directory (both from the support library).
#pragma once

#include <string>

namespace sslfiles {
std::string DataPath(const char* name);
std::string PrivatePath(const char* name);
}  // namespace sslfiles

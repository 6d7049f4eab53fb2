// Bounded plain sends and receives on a connected socket: what the HTTP connection check needs
// to ask a proxy server for a tunnel before the TLS library takes the socket over.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sockio {

// Sends all of data within timeoutMs. False with why ("timed out", the system's error text).
bool SendAll(int sock, std::string_view data, int timeoutMs, std::string* why);

// Results of Receive besides a byte count.
constexpr long kClosed = 0;
constexpr long kError = -1;
constexpr long kTimedOut = -2;
// Waits at most timeoutMs for bytes and reads what is there (at most size). On kError, why
// holds the system's error text.
long Receive(int sock, char* buffer, size_t size, int timeoutMs, std::string* why);

}  // namespace sockio

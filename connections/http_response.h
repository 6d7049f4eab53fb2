// The head of an HTTP response as a proxy server sends it back to a CONNECT request: the status
// line and the header fields, up to the blank line. Whatever the server sends is outside input:
// the parser takes any bytes, bounds what it keeps, and says when the head is malformed.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A head bigger than this is not a proxy's answer.
constexpr size_t kMaxResponseHead = 16384;

enum class HeadStatus {
    kComplete,    // *headLength bytes hold the head, blank line included
    kIncomplete,  // more bytes are needed
    kMalformed,   // not an HTTP response head (or too big)
};

struct HttpResponseHead {
    int major = 0, minor = 0;
    int status = 0;      // 100 to 999
    std::string reason;  // control characters replaced by blanks, at most 200 bytes
    std::vector<std::pair<std::string, std::string>> fields;  // name, value (trimmed)
    // The first value of a field (name compared without regard to case), or empty.
    std::string Field(std::string_view name) const;
};

// Parses data from its start. Lines may end in CR LF or LF alone.
HeadStatus ParseHttpResponseHead(std::string_view data, HttpResponseHead* head, size_t* headLength);

// "403 Access violation" for messages: the status and the reason, printable only.
std::string StatusText(const HttpResponseHead& head);

// Client address patterns of the web interface's and SMPP server's allow and block lists:
// four decimal parts 0 to 255 joined by ".", any part "*". Used by the Web page to normalise
// what the administrator types and by the gateway to match a client's address.
#pragma once

#include <string>
#include <string_view>
#include <vector>

enum class IpPatternKind {
    Pattern,   // *normalised holds the pattern ("10.1.*.0")
    HostName,  // to be looked up as a host name (letters, a part above 255, five parts)
    Invalid,   // neither: spaces inside, nothing but dots, a part mixing digits and "*"
};

// Leading spaces are skipped, trailing spaces and control characters removed (*trimmed gets
// the result). The text is a pattern when it holds only digits, "*" and at most three ".";
// parts not given are 0 ("10.1" is "10.1.0.0"); a part above 255 makes it a host name.
IpPatternKind ParseIpPattern(std::string_view text, std::string* normalised,
                             std::string* trimmed = nullptr);

// True when the dotted IPv4 address matches the pattern (a "*" part matches any part); the
// pattern is normalised first, and one that is not a pattern matches nothing.
bool IpPatternMatches(std::string_view pattern, std::string_view address);

// The gateway's rule for a client address: refused when the allowed list is not empty and no
// entry matches, or when a blocked entry matches.
bool IpAddressAllowed(const std::vector<std::string>& allowed,
                      const std::vector<std::string>& blocked, std::string_view address);

// The lists as stored: [IPRestrictions] Allowed%u or Blocked%u of the file, numbers from 1,
// empty numbers skipped until 50 empty numbers have been met in all.
std::vector<std::string> ReadIpRestrictions(const std::string& iniPath, const char* prefix);

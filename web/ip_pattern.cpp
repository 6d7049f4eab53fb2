// Address patterns of the allow and block lists: normalising and matching.
#include "web/ip_pattern.h"

#include "platform/ini.h"

namespace {

// The byte is compared unsigned, so bytes of 0x80 and above (UTF-8 in a host name) are not taken
// for control characters; NUL, tab and everything below the space, the space itself and DEL are.
bool IsControlOrSpace(char c) {
    return static_cast<unsigned char>(c) <= ' ' || c == 0x7F;
}

// Splits a dotted text into its parts ("1.2" -> {"1", "2"}).
std::vector<std::string_view> Parts(std::string_view text) {
    // Empty parts are kept: "1..2" gives {"1", "", "2"}, "1." gives {"1", ""} and "" gives one
    // empty part, so there is always one part more than there are dots.
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        size_t dot = text.find('.', start);
        parts.push_back(text.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return parts;
}

}  // namespace

IpPatternKind ParseIpPattern(std::string_view text, std::string* normalised, std::string* trimmed) {
    // Only plain spaces are skipped at the front, so a leading tab stays and makes the text
    // Invalid in the loop below; the end loses every trailing control character as well.
    size_t b = 0;
    while (b < text.size() && text[b] == ' ') ++b;
    size_t e = text.size();
    while (e > b && IsControlOrSpace(text[e - 1])) --e;
    std::string_view t = text.substr(b, e - b);
    // *trimmed is set before any check and *normalised is cleared, so on HostName or Invalid the
    // caller still gets the trimmed text and an empty normalised form.
    if (trimmed) *trimmed = std::string(t);
    normalised->clear();
    if (t.empty()) return IpPatternKind::Invalid;
    for (char c : t)
        if (IsControlOrSpace(c)) return IpPatternKind::Invalid;  // no host name holds these

    bool onlyPatternCharacters = t.find_first_not_of("0123456789*.") == std::string_view::npos;
    if (!onlyPatternCharacters) return IpPatternKind::HostName;
    if (t.find_first_not_of('.') == std::string_view::npos) return IpPatternKind::Invalid;
    std::vector<std::string_view> parts = Parts(t);
    if (parts.size() > 4) return IpPatternKind::HostName;  // five parts: not an address
    bool aboveRange = false;
    std::string out;
    for (size_t i = 0; i < 4; ++i) {
        std::string_view p = i < parts.size() ? parts[i] : std::string_view();
        std::string part;
        if (p == "*") {
            part = "*";
        } else if (p.find('*') != std::string_view::npos) {
            return IpPatternKind::Invalid;  // "1*": a wildcard stands for a whole part
        } else {
            unsigned value = 0;
            for (char c : p) {
                value = value * 10 + static_cast<unsigned>(c - '0');
                // Stopping at 256 keeps a long digit run from overflowing; the later parts are
                // still checked, so "300.1*" ends Invalid rather than HostName.
                if (value > 255) {
                    aboveRange = true;
                    break;
                }
            }
            part = std::to_string(value);
        }
        if (i) out += '.';
        out += part;
    }
    if (aboveRange) return IpPatternKind::HostName;
    *normalised = out;
    return IpPatternKind::Pattern;
}

bool IpPatternMatches(std::string_view pattern, std::string_view address) {
    // Entries written by hand may be spelt otherwise ("010.1.1.*"): compare normalised forms;
    // an entry that is no pattern matches nothing.
    std::string normal;
    if (ParseIpPattern(pattern, &normal) != IpPatternKind::Pattern) return false;
    std::vector<std::string_view> p = Parts(normal);
    std::vector<std::string_view> a = Parts(address);
    // A normalised pattern always has four parts, so this check only matters for the address: one
    // with more or fewer than three dots matches nothing.
    if (p.size() != 4 || a.size() != 4) return false;
    for (size_t i = 0; i < 4; ++i)
        if (p[i] != "*" && p[i] != a[i]) return false;
    return true;
}

bool IpAddressAllowed(const std::vector<std::string>& allowed,
                      const std::vector<std::string>& blocked, std::string_view address) {
    // Blocked entries are checked first, so an address matching both lists is refused; an empty
    // allowed list lets in every address that is not blocked.
    for (const std::string& b : blocked)
        if (IpPatternMatches(b, address)) return false;
    if (allowed.empty()) return true;
    for (const std::string& a : allowed)
        if (IpPatternMatches(a, address)) return true;
    return false;
}

std::vector<std::string> ReadIpRestrictions(const std::string& iniPath, const char* prefix) {
    std::vector<std::string> out;
    int missing = 0;
    // The 50 misses are counted over the whole run, not in a row: with only Allowed1 and Allowed3
    // set, the misses at 2 and at 4 to 52 make 50, and reading stops after number 52. Entries come
    // back as stored, not normalised.
    for (unsigned n = 1; missing < 50; ++n) {
        std::string v =
            ini::ReadString(iniPath, "IPRestrictions", std::string(prefix) + std::to_string(n), "");
        if (v.empty()) {
            ++missing;
            continue;
        }
        out.push_back(v);
    }
    return out;
}

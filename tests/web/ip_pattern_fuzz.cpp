// Fuzz target for the allow and block list patterns: whatever is typed on the Web page or
// written by hand in [IPRestrictions], the parser ends in one of its three answers, a pattern
// it normalises parses again to itself, and matching never reads past its texts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "web/ip_pattern.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string normal, trimmed;
    IpPatternKind kind = ParseIpPattern(text, &normal, &trimmed);
    if (kind == IpPatternKind::Pattern) {
        std::string again;
        if (ParseIpPattern(normal, &again) != IpPatternKind::Pattern || again != normal) abort();
        // A pattern matches the address it spells when it has no wildcard.
        if (normal.find('*') == std::string::npos && !IpPatternMatches(normal, normal)) abort();
    } else if (!normal.empty()) {
        abort();
    }
    size_t half = size / 2;
    IpPatternMatches(text.substr(0, half), text.substr(half));
    return 0;
}

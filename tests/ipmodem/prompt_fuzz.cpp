// Fuzz target: prompt lists and their search. The first byte says how long the list is, the
// rest is the data the server sends. Whatever the list and however the data is cut into reads,
// a prompt in the data is found, the window ends with the alternative found, holds at most
// 2047 bytes, and window and rest are the end of the data as received.
#include <cstddef>
#include <cstdint>
#include <string>

#include "modem/ipmodem.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

bool Contains(std::string_view data, const PromptList& list) {
    if (list.alternatives.empty()) return !data.empty();
    for (const std::string& alt : list.alternatives)
        if (data.find(alt) != std::string_view::npos) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size == 0) return 0;
    std::string_view all(reinterpret_cast<const char*>(bytes), size);
    size_t listSize = std::min<size_t>(bytes[0], size - 1);
    std::string_view text = all.substr(1, listSize);
    std::string_view data = all.substr(1 + listSize);
    PromptList list = ParsePromptList(text);
    size_t total = 0;
    for (const std::string& alt : list.alternatives) {
        Check(!alt.empty() && alt.find("+++") == std::string::npos);
        Check(alt.size() <= list.longest);
        total += alt.size();
    }
    Check(total <= kPromptListLimit);
    bool present = Contains(data, list);

    size_t step = data.size() <= 256 ? 1 : data.size() / 32;
    for (size_t cut = 0; cut <= data.size(); cut += step) {
        PromptScan scan;
        std::string rest;
        bool found = false;
        if (ScanForPrompt(&scan, list, data.substr(0, cut), &rest)) {
            found = true;
            rest.append(data.substr(cut));  // the second read, not looked at
        } else {
            found = ScanForPrompt(&scan, list, data.substr(cut), &rest);
        }
        Check(found == present);
        Check(scan.window.size() <= kPromptBufferSize - 1);
        if (!found) continue;
        std::string tail = scan.window + rest;
        Check(tail.size() <= data.size());
        Check(data.substr(data.size() - tail.size()) == tail);
        if (scan.alternative >= 0) {
            const std::string& alt = list.alternatives[size_t(scan.alternative)];
            Check(scan.window.size() >= alt.size());
            Check(scan.window.compare(scan.window.size() - alt.size(), alt.size(), alt) == 0);
        }
    }
    return 0;
}

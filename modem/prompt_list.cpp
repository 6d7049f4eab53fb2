// Prompt lists of IP modem logins and scripts: the alternatives of a list, and the search of
// received data for them as it arrives, piece by piece, in a bounded window.
#include "modem/ipmodem.h"

namespace {

constexpr std::string_view kSeparator = "+++";
constexpr size_t kWindowLimit = kPromptBufferSize - 1;

// Looks for the alternatives in list order; *end gets the end of the one found. Only the part
// of the window where a new match can end is searched: the window held none before `from`.
bool FindAlternative(PromptScan* scan, const PromptList& list, size_t from, size_t* end) {
    if (list.alternatives.empty()) {
        scan->alternative = -1;
        *end = scan->window.size();
        return *end > 0;
    }
    for (size_t i = 0; i < list.alternatives.size(); ++i) {
        const std::string& alt = list.alternatives[i];
        size_t start = from >= alt.size() - 1 ? from - (alt.size() - 1) : 0;
        size_t at = scan->window.find(alt, start);
        if (at == std::string::npos) continue;
        scan->alternative = int(i);
        *end = at + alt.size();
        return true;
    }
    return false;
}

}  // namespace

PromptList ParsePromptList(std::string_view text) {
    PromptList list;
    text = text.substr(0, kPromptListLimit);
    for (;;) {
        size_t sep = text.find(kSeparator);
        std::string_view alt = text.substr(0, sep);
        if (!alt.empty()) {
            list.alternatives.emplace_back(alt);
            if (alt.size() > list.longest) list.longest = alt.size();
        }
        if (sep == std::string_view::npos) break;
        text.remove_prefix(sep + kSeparator.size());
    }
    return list;
}

bool ScanForPrompt(PromptScan* scan, const PromptList& list, std::string_view data,
                   std::string* rest) {
    if (scan->found) return true;
    // The bytes of the window that a prompt ending in new data may begin in.
    size_t keep = list.longest > 0 ? list.longest - 1 : 0;
    size_t pieceLimit = kWindowLimit - keep;
    while (!data.empty()) {
        std::string_view piece = data.substr(0, pieceLimit);
        data.remove_prefix(piece.size());
        size_t room = kWindowLimit - piece.size();
        if (scan->window.size() > room) scan->window.erase(0, scan->window.size() - room);
        size_t from = scan->window.size();
        scan->window.append(piece);
        size_t end = 0;
        if (FindAlternative(scan, list, from, &end)) {
            scan->found = true;
            rest->assign(scan->window, end, std::string::npos);
            rest->append(data);
            scan->window.resize(end);
            return true;
        }
    }
    return false;
}

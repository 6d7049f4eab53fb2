// The \r and \n escapes of stored texts.
#include "config/line_breaks.h"

namespace {

std::string ReplaceAll(std::string_view text, std::string_view from, char to) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (text.compare(i, from.size(), from) == 0) {
            out += to;
            i += from.size();
        } else {
            out += text[i++];
        }
    }
    return out;
}

}  // namespace

std::string UnescapeLineBreaks(std::string_view text) {
    // Two passes, CR first: "\\r" is a backslash and a CR, "\\n" a backslash and an LF.
    return ReplaceAll(ReplaceAll(text, "\\r", '\r'), "\\n", '\n');
}

std::string EscapeLineBreaks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

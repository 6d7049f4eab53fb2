// Parsing a proxy's response head (RFC 9112 status line and field lines).
#include "connections/http_response.h"

#include "connections/network_dialog.h"
#include "platform/ini.h"

namespace {

constexpr size_t kMaxReason = 200;
constexpr size_t kMaxFields = 100;

bool Digit(char c) {
    return c >= '0' && c <= '9';
}

// Text from the outside, fit to show: control bytes become blanks.
std::string Printable(std::string_view s, size_t max) {
    std::string out(s.substr(0, max));
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return out;
}

// "HTTP/1.1 200 Connection established"
bool ParseStatusLine(std::string_view line, HttpResponseHead* head) {
    if (line.size() < 12 || line.substr(0, 5) != "HTTP/" || !Digit(line[5]) || line[6] != '.' ||
        !Digit(line[7]) || line[8] != ' ' || !Digit(line[9]) || !Digit(line[10]) ||
        !Digit(line[11]))
        return false;
    if (line.size() > 12 && line[12] != ' ') return false;
    head->major = line[5] - '0';
    head->minor = line[7] - '0';
    head->status = (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
    if (head->status < 100) return false;
    head->reason = Printable(TrimBlanks(line.size() > 13 ? line.substr(13) : ""), kMaxReason);
    return true;
}

bool TokenChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || Digit(c) ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

}  // namespace

std::string HttpResponseHead::Field(std::string_view name) const {
    for (const auto& f : fields)
        if (ini::NamesEqual(f.first, name)) return f.second;
    return std::string();
}

HeadStatus ParseHttpResponseHead(std::string_view data, HttpResponseHead* head,
                                 size_t* headLength) {
    *head = HttpResponseHead();
    *headLength = 0;
    size_t pos = 0;
    bool first = true;
    for (;;) {
        size_t nl = data.find('\n', pos);
        if (nl == std::string_view::npos) {
            if (data.size() > kMaxResponseHead) return HeadStatus::kMalformed;
            // A first line that cannot become a status line is refused without waiting.
            size_t n = data.size() < 5 ? data.size() : 5;
            if (first && data.substr(0, n) != std::string_view("HTTP/").substr(0, n))
                return HeadStatus::kMalformed;
            return HeadStatus::kIncomplete;
        }
        if (nl + 1 > kMaxResponseHead) return HeadStatus::kMalformed;
        std::string_view line = data.substr(pos, nl - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        pos = nl + 1;
        if (first) {
            if (!ParseStatusLine(line, head)) return HeadStatus::kMalformed;
            first = false;
            continue;
        }
        if (line.empty()) {
            *headLength = pos;
            return HeadStatus::kComplete;
        }
        size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) return HeadStatus::kMalformed;
        std::string_view name = line.substr(0, colon);
        for (char c : name)
            if (!TokenChar(c)) return HeadStatus::kMalformed;
        if (head->fields.size() < kMaxFields)
            head->fields.emplace_back(std::string(name),
                                      Printable(TrimBlanks(line.substr(colon + 1)), kMaxReason));
    }
}

std::string StatusText(const HttpResponseHead& head) {
    std::string text = std::to_string(head.status);
    if (!head.reason.empty()) text += " " + head.reason;
    return text;
}

// The SMTP reply reader: finds the final line of a reply and judges it.
#include "alerts/smtp_reply.h"

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

// Scans complete lines from the start and returns at the first whose three leading digits are
// followed by a blank or nothing; "-" lines and odd lines are skipped. With "250-A\r\n250 B\r\n"
// the first line is passed over and the second gives code 250 and length 14.
SmtpReply ParseSmtpReply(std::string_view received) {
    SmtpReply r;
    size_t start = 0;
    while (start < received.size()) {
        size_t lf = received.find('\n', start);
        // A trailing fragment without LF is left unread, so the result stays incomplete until more
        // bytes arrive.
        if (lf == std::string_view::npos) break;  // the line is not complete yet
        std::string_view line = received.substr(start, lf - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        bool digits = line.size() >= 3 && IsDigit(line[0]) && IsDigit(line[1]) && IsDigit(line[2]);
        if (digits && (line.size() == 3 || line[3] == ' ')) {
            r.code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
            // A leading '0' also counts as success, beside 2 and 3.
            r.state = line[0] == '2' || line[0] == '3' || line[0] == '0' ? SmtpReplyState::kSuccess
                                                                         : SmtpReplyState::kFailure;
            // The length includes the LF, so any bytes after it belong to a later reply.
            r.length = lf + 1;
            return r;
        }
        start = lf + 1;
    }
    return r;
}

void BlankNulBytes(char* data, size_t length) {
    for (size_t i = 0; i < length; ++i)
        if (data[i] == '\0') data[i] = ' ';
}

std::string ReplyLinesForDisplay(std::string_view reply) {
    std::string out;
    out.reserve(reply.size());
    for (char c : reply) {
        if (c == '\r') continue;
        if (c == '\n') {
            out.push_back('\n');
            continue;
        }
        unsigned char u = static_cast<unsigned char>(c);
        // Tabs and other control bytes below 0x20 become blanks too.
        out.push_back(u < 0x20 || u == 0x7f ? ' ' : c);
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

bool EhloOffers(std::string_view reply, std::string_view keyword) {
    size_t start = 0;
    while (start < reply.size()) {
        size_t lf = reply.find('\n', start);
        std::string_view line =
            reply.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
        start = lf == std::string_view::npos ? reply.size() : lf + 1;
        // "250-STARTTLS", "250 AUTH LOGIN PLAIN": the extension's name follows the code.
        if (line.size() < 4 + keyword.size()) continue;
        std::string_view name = line.substr(4);
        bool match = true;
        for (size_t i = 0; i < keyword.size() && match; ++i)
            match = Upper(name[i]) == Upper(keyword[i]);
        if (!match) continue;
        if (name.size() == keyword.size()) return true;
        char after = name[keyword.size()];
        // "AUTH" matches "250-AUTH=LOGIN" and "250 AUTH LOGIN" but not "250-AUTHX".
        if (after == ' ' || after == '\r' || after == '=') return true;
    }
    return false;
}

// Alert mail texts: dates in the mail's English forms, recipients, address checks, base64.
#include "alerts/alert_mail.h"

#include <cstdio>
#include <ctime>

// Both AlertMessageBlock and MmscAlertFileText write this after "X-Mailer: ".
const char* const kAlertMailer = "Velm SMS/MMS Gateway v2015.10.21";
// It is passed as a complete header line: the builders write it as given and add only the line
// end.
const char* const kTestAlertSubject = "Subject:  VelmSMS Alert - Information";
const char* const kTestAlertBody = "This is a test alert message";

namespace {

// Mail headers use the English names whatever the user's language (RFC 5322).
const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
// The index is MailTime::month, where 0 is January, as tm_mon gives it.
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kMonthNames[] = {"January",   "February", "March",    "April",
                                   "May",       "June",     "July",     "August",
                                   "September", "October",  "November", "December"};

// Pick guards each table lookup: an index outside 0..N-1 prints "?" instead of reading past the
// array, so month 12 in kMonths gives "?".
template <size_t N>
const char* Pick(const char* const (&names)[N], int i) {
    return i >= 0 && static_cast<size_t>(i) < N ? names[i] : "?";
}

}  // namespace

MailTime LocalMailTime() {
    time_t now = time(nullptr);
    struct tm tm {};
    // localtime_r fills this local tm, so callers never share the static buffer that localtime
    // uses.
    localtime_r(&now, &tm);
    MailTime t;
    t.weekday = tm.tm_wday;
    t.day = tm.tm_mday;
    t.month = tm.tm_mon;
    // tm_year counts from 1900 and tm_gmtoff is in seconds east of UTC, hence the conversions to a
    // full year and to minutes.
    t.year = tm.tm_year + 1900;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec;
    t.utcOffsetMinutes = tm.tm_gmtoff / 60;
    return t;
}

std::string MailDate(const MailTime& t) {
    // The offset prints as hours and minutes. For -330, sign is '-' and magnitude is 330;
    // 330/60*100 + 330%60 = 530, so the zone prints as "-0530".
    long offset = t.utcOffsetMinutes;
    char sign = offset >= 0 ? '+' : '-';
    long magnitude = offset >= 0 ? offset : -offset;
    char buf[96];
    snprintf(buf, sizeof buf, "%s, %d %s %02d %02d:%02d:%02d %c%04ld", Pick(kDays, t.weekday),
             t.day, Pick(kMonths, t.month), t.year, t.hour, t.minute, t.second, sign,
             magnitude / 60 * 100 + magnitude % 60);
    return buf;
}

std::string MailLongDateTime(const MailTime& t) {
    char buf[96];
    snprintf(buf, sizeof buf, "%s %d, %d @ %02d:%02d", Pick(kMonthNames, t.month), t.day, t.year,
             t.hour, t.minute);
    return buf;
}

std::vector<std::string> SplitRecipients(std::string_view list) {
    std::vector<std::string> out;
    size_t start = 0;
    // The <= lets a trailing comma produce a final empty item, which the blank test skips. So "a,
    // ,b," gives {"a", "b"}, and an empty list gives no addresses.
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        std::string_view item = list.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        size_t b = item.find_first_not_of(" \t");
        if (b != std::string_view::npos) {
            size_t e = item.find_last_not_of(" \t");
            out.emplace_back(item.substr(b, e - b + 1));
        }
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return out;
}

const char* AddressProblem(std::string_view address) {
    // The length is checked first, before any character is examined.
    if (address.size() > kMaxAddressLength) return "it is longer than 254 characters";
    bool quoted = false;
    for (char c : address) {
        unsigned char u = static_cast<unsigned char>(c);
        // Line breaks are tested before the general control-character test, so the more specific
        // reason is the one reported.
        if (c == '\r' || c == '\n') return "it contains a line break";
        if (u < 0x20 || u == 0x7f) return "it contains a control character";
        if (c == '<' || c == '>') return "it contains \"<\" or \">\"";
        // Quotes toggle, so a blank inside a quoted part is allowed: "\"a b\"@x" passes, while "a
        // b@x" does not.
        if (c == '"') quoted = !quoted;
        if (c == ' ' && !quoted) return "it contains a blank";
    }
    if (quoted) return "it has an unmatched quote";
    return nullptr;
}

std::string AlertMessageBlock(const std::string& sender, const std::vector<std::string>& recipients,
                              const MailTime& t, std::string_view subjectLine,
                              std::string_view body) {
    std::string to;
    for (const std::string& r : recipients) {
        if (!to.empty()) to += ", ";
        to += r;
    }
    std::string m;
    m += "From: " + sender + "\r\n";
    m += "To: " + to + "\r\n";
    m += "Date: " + MailDate(t) + "\r\n";
    m += std::string("X-Mailer: ") + kAlertMailer + "\r\n";
    m += std::string(subjectLine) + "\r\n";
    m += "\r\n";
    m += std::string(body) + "\r\n";
    // The block ends without CR LF; SendSmtpMail appends the line end and the terminator.
    m += MailLongDateTime(t);
    return m;
}

std::string MmscAlertFileText(const std::string& recipient, const std::string& sender,
                              const MailTime& t, std::string_view subjectLine,
                              std::string_view body) {
    std::string m;
    m += "To: " + recipient + "\r\n";
    m += "X-MMSC-RCPT-TO: " + recipient + "\r\n";
    m += "Date: " + MailDate(t) + "\r\n";
    m += "From: " + sender + "\r\n";
    m += std::string("X-Mailer: ") + kAlertMailer + "\r\n";
    m += std::string(subjectLine) + "\r\n";
    m += "\r\n";
    m += std::string(body) + "\r\n";
    // Unlike AlertMessageBlock, every line here ends with CR LF, the last one included, since the
    // file is complete as written.
    m += MailLongDateTime(t) + "\r\n";
    return m;
}

std::string Base64(std::string_view bytes) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Each started group of three bytes needs four characters, so 5 bytes reserve (5+2)/3*4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    // The test i + 2 < size cannot underflow for inputs shorter than three bytes. The loop stops
    // with 0, 1 or 2 bytes left.
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                     static_cast<unsigned char>(bytes[i + 1]) << 8 |
                     static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[v >> 18 & 63];
        out += kAlphabet[v >> 12 & 63];
        out += kAlphabet[v >> 6 & 63];
        out += kAlphabet[v & 63];
    }
    size_t rest = bytes.size() - i;
    if (rest > 0) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kAlphabet[v >> 18 & 63];
        out += kAlphabet[v >> 12 & 63];
        // One leftover byte gives two characters plus "==", and two leftover bytes give three plus
        // "=". So "M" becomes "TQ==" and "Ma" becomes "TWE=".
        out += rest == 2 ? kAlphabet[v >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

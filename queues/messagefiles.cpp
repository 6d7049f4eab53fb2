// Message file parsing (request, received SMS and MMS header files) and the text conversions
// applied to received message text.
#include "queues/messagefiles.h"

#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>

#include "libs/smsuser/gsm7.h"
#include "queues/queuefs.h"

namespace {

// Files up to this size are read into a fixed buffer; larger ones into a heap block.
constexpr size_t kFixedRead = 8192 + 1;

// ASCII-only upper-casing; every byte outside 'a'-'z', non-ASCII included, compares as it is.
char Upper(char c) {
    return (c >= 'a' && c <= 'z') ? char(c - 32) : c;
}

// True when the line (len bytes) begins with prefix, compared without regard to case.
bool StartsWithNoCase(const char* line, size_t len, const char* prefix) {
    size_t n = std::strlen(prefix);
    // A line shorter than the prefix never matches, which also keeps the loop inside the line's
    // len bytes.
    if (len < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (Upper(line[i]) != Upper(prefix[i])) return false;
    return true;
}

// Line scanner shared by the readers: bytes 0x01-0x20 before a line are skipped; a line runs
// to the next CR, LF or the end of the text.
struct LineScanner {
    // p is the scan position, left just after each returned line; end is one past the last byte of
    // the text.
    const char* p;
    const char* end;
    // The CR or LF that ends a line stays at p, and the next call skips it with the leading
    // blanks, so CRLF pairs and blank lines never come back as empty lines.
    bool Next(const char** line, size_t* len) {
        while (p < end && (unsigned char)*p >= 0x01 && (unsigned char)*p <= 0x20) ++p;
        if (p >= end) return false;
        const char* start = p;
        while (p < end && *p != '\r' && *p != '\n') ++p;
        *line = start;
        *len = size_t(p - start);
        return true;
    }
};

// At most capacity - 1 bytes are copied so the NUL always fits, which needs capacity of at least
// 1: a 200-byte value into a 150-byte field keeps 149 bytes.
void CopyField(char* field, size_t capacity, const char* value, size_t len) {
    if (len > capacity - 1) len = capacity - 1;
    std::memcpy(field, value, len);
    field[len] = '\0';
}

// A first byte of 'Y', 'y' or '1' is yes whatever follows ("yes", "10"); otherwise only exactly
// four letters TRUE in any case, so "true " with a trailing blank is no.
bool IsYesValue(const char* v, size_t len) {
    if (len > 0 && (v[0] == 'Y' || v[0] == 'y' || v[0] == '1')) return true;
    return len == 4 && StartsWithNoCase(v, len, "TRUE");
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Leading hex digits, low 8 bits kept; no digits give 0.
uint8_t LeadingHexByte(const char* v, size_t len) {
    // Reading stops at the first non-hex byte; the 0xFFF mask keeps the sum small however many
    // digits come, and only the last two digits survive: "1F3" gives 0x1F3, then 0xF3.
    unsigned value = 0;
    for (size_t i = 0; i < len && HexDigit(v[i]) >= 0; ++i)
        value = (value << 4 | unsigned(HexDigit(v[i]))) & 0xFFF;
    return uint8_t(value & 0xFF);
}

// Decimal with leading blanks and a sign, stopping at the first non-digit; clamped to 32 bits.
int32_t LeadingDecimal(const char* v, size_t len) {
    // Only space, tab, VT and FF count as blanks; CR and LF never occur inside a scanned line.
    size_t i = 0;
    while (i < len && (v[i] == ' ' || v[i] == '\t' || v[i] == '\v' || v[i] == '\f')) ++i;
    bool negative = false;
    if (i < len && (v[i] == '+' || v[i] == '-')) negative = v[i++] == '-';
    long long value = 0;
    for (; i < len && v[i] >= '0' && v[i] <= '9'; ++i) {
        value = value * 10 + (v[i] - '0');
        // Saturating at 2^32 keeps the long long from overflowing on long digit runs; the clamps
        // below then give "99999999999" as INT32_MAX and "-99999999999" as INT32_MIN.
        if (value > 1LL << 32) value = 1LL << 32;
    }
    if (negative) value = -value;
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return int32_t(value);
}

// Replaces every backslash-letter pair by ch, left to right.
void ReplaceEscape(char* s, char letter, char ch) {
    // Compacts in place: each pair writes one byte, so out never passes in. A backslash before any
    // other character is copied unchanged.
    char* out = s;
    for (const char* in = s; *in;) {
        if (in[0] == '\\' && in[1] == letter) {
            *out++ = ch;
            in += 2;
        } else {
            *out++ = *in++;
        }
    }
    *out = '\0';
}

// How StoreMessageKey stores a key's value.
enum class KeyKind { Text, Pid, Dcs, Binary, Receipt };

// offset and capacity are used only by Text keys, bits only by Receipt keys.
struct MessageKey {
    const char* key;
    KeyKind kind;
    size_t offset;    // text field
    size_t capacity;  // text field
    uint32_t bits;    // receipt bits
};

// offsetof and sizeof point each Text entry at its char array inside SmsFileRecord, the capacity
// including the NUL.
#define TEXT_KEY(k, field) \
    { k, KeyKind::Text, offsetof(SmsFileRecord, field), sizeof(SmsFileRecord::field), 0 }

// Keys of the message section; no key is a prefix of another.
const MessageKey kMessageKeys[] = {
    TEXT_KEY("PhoneNumber=", PhoneNumber),
    TEXT_KEY("Sender=", Sender),
    TEXT_KEY("Data=", Data),
    TEXT_KEY("udh=", Udh),
    TEXT_KEY("SubmittedBy=", SubmittedBy),
    TEXT_KEY("SubmitUser=", SubmitUser),
    TEXT_KEY("ServiceType=", ServiceType),
    TEXT_KEY("RouteToLocalUser=", RouteToLocalUser),
    TEXT_KEY("SMPPOptions=", SmppOptions),
    TEXT_KEY("SMSCRoute=", SmscRoute),
    TEXT_KEY("Validity=", Validity),
    TEXT_KEY("BillingInfo=", BillingInfo),
    TEXT_KEY("ReceiptMessageId=", ReceiptMessageId),
    TEXT_KEY("ModemName=", ModemName),
    {"pid=", KeyKind::Pid, 0, 0, 0},
    {"dcs=", KeyKind::Dcs, 0, 0, 0},
    {"binary=", KeyKind::Binary, 0, 0, 0},
    {"ReplyRequested=", KeyKind::Receipt, 0, 0, kReplyRequested},
    {"ReceiptRequested=", KeyKind::Receipt, 0, 0, kReceiptRequested},
    {"ReceiptDelivered=", KeyKind::Receipt, 0, 0, kIsReceipt | kReceiptDelivered},
    {"ReceiptIntransit=", KeyKind::Receipt, 0, 0, kIsReceipt | kReceiptIntransit},
    {"ReceiptFailed=", KeyKind::Receipt, 0, 0, kIsReceipt | kReceiptFailed},
    {"NonDelReceiptRequested=", KeyKind::Receipt, 0, 0, kNonDelReceiptRequested},
};

#undef TEXT_KEY

// Pid and Dcs take the leading hex byte, and Binary is set to 0 or 1 on every occurrence, but
// receipt bits are only ever ORed in, so a later "no" never clears a flag an earlier line set.
void StoreMessageKey(const MessageKey& k, const char* value, size_t len, SmsFileRecord* r) {
    switch (k.kind) {
        case KeyKind::Text:
            CopyField(reinterpret_cast<char*>(r) + k.offset, k.capacity, value, len);
            break;
        case KeyKind::Pid:
            r->Pid = LeadingHexByte(value, len);
            break;
        case KeyKind::Dcs:
            r->Dcs = LeadingHexByte(value, len);
            break;
        case KeyKind::Binary:
            r->Binary = IsYesValue(value, len) ? 1 : 0;
            break;
        case KeyKind::Receipt:
            if (IsYesValue(value, len)) r->ReceiptFlags |= k.bits;
            break;
    }
}

// Recognises the four [ErrorDetail] keys in any case and ignores other lines; a repeated key
// overwrites. Time values pass through a 16-byte buffer, enough for the 14-digit stamp; longer
// values are cut to 15 bytes before parsing.
void StoreRetryKey(const char* line, size_t len, SmsFileRecord* r) {
    static const char kRetry[] = "RetryCount=", kLast[] = "LastRetryTime=",
                      kFirst[] = "FirstAttemptTime=", kError[] = "LastErrorInfo=";
    auto value = [&](const char* key, char* buf, size_t cap) {
        size_t n = std::strlen(key);
        CopyField(buf, cap, line + n, len - n);
    };
    char stamp[16];
    if (StartsWithNoCase(line, len, kRetry)) {
        // sizeof kRetry - 1 is the key's length without its NUL, the same length the lambda gets
        // from strlen.
        r->RetryCount = LeadingDecimal(line + sizeof kRetry - 1, len - (sizeof kRetry - 1));
    } else if (StartsWithNoCase(line, len, kLast)) {
        value(kLast, stamp, sizeof stamp);
        r->LastRetryTime = ParseQueueTimestamp(stamp);
    } else if (StartsWithNoCase(line, len, kFirst)) {
        value(kFirst, stamp, sizeof stamp);
        r->FirstAttemptTime = ParseQueueTimestamp(stamp);
    } else if (StartsWithNoCase(line, len, kError)) {
        value(kError, r->LastErrorInfo, sizeof r->LastErrorInfo);
    }
}

}  // namespace

// The digit check stops at the first non-digit, so a shorter string's NUL selects the fallback and
// nothing past it is read. Fields are not range-checked: "99999999999999" gives year 9999 and
// month 99.
QueueTime ParseQueueTimestamp(const char* text) {
    QueueTime t{};
    for (int i = 0; i < 14; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            t.year = 2000;
            t.month = 1;
            t.day = 1;
            return t;
        }
    }
    auto num = [&](int from, int count) {
        unsigned v = 0;
        for (int i = from; i < from + count; ++i) v = v * 10 + unsigned(text[i] - '0');
        return uint16_t(v);
    };
    t.year = num(0, 4);
    t.month = num(4, 2);
    t.day = num(6, 2);
    t.hour = num(8, 2);
    t.minute = num(10, 2);
    t.second = num(12, 2);
    return t;
}

void ParseSmsText(const char* text, size_t len, SmsFileRecord* r) {
    // Zeroing first makes every absent key read as an empty string or 0; the text is then cut at
    // its first NUL.
    std::memset(r, 0, sizeof *r);
    len = strnlen(text, len);
    const char* end = text + len;
    const char* line = nullptr;
    size_t n = 0;

    LineScanner scan{text, end};
    bool found = false;
    // First pass: only the first "[SMS]" or "[SMS-IN]" header is used, and its section ends at the
    // next line beginning with '['.
    while (scan.Next(&line, &n)) {
        if (StartsWithNoCase(line, n, "[SMS]") || StartsWithNoCase(line, n, "[SMS-IN]")) {
            found = true;
            break;
        }
    }
    bool sawData = false;
    // A key must begin the line, after the skipped leading blanks; lines matching no table key are
    // ignored.
    while (found && scan.Next(&line, &n) && line[0] != '[') {
        for (const MessageKey& k : kMessageKeys) {
            size_t kl = std::strlen(k.key);
            if (StartsWithNoCase(line, n, k.key)) {
                StoreMessageKey(k, line + kl, n - kl, r);
                if (k.kind == KeyKind::Text && k.offset == offsetof(SmsFileRecord, Data))
                    sawData = true;
                break;
            }
        }
    }
    // Only Data gets escape decoding, "\r" before "\n", so the text "a\r\nb" becomes a, CR, LF, b.
    if (sawData) {
        ReplaceEscape(r->Data, 'r', '\r');
        ReplaceEscape(r->Data, 'n', '\n');
    }

    // The second scan restarts at the beginning, so [ErrorDetail] is found whether it comes before
    // or after the message section.
    scan = LineScanner{text, end};
    found = false;
    while (scan.Next(&line, &n)) {
        if (StartsWithNoCase(line, n, "[ErrorDetail]")) {
            found = true;
            break;
        }
    }
    while (found && scan.Next(&line, &n) && line[0] != '[') StoreRetryKey(line, n, r);
}

void ReadSmsFile(int fd, SmsFileRecord* record) {
    int64_t size = 0;
    char fixed[kFixedRead];
    std::unique_ptr<char[]> heap;
    size_t len = 0;
    const char* text = nullptr;
    // A negative descriptor, or a failing size or read, leaves text null and gives the all-zero
    // record, the same starting state ParseSmsText sets.
    if (fd >= 0 && queuefs::FileSize(fd, &size))
        text = queuefs::ReadText(fd, size, fixed, sizeof fixed, &heap, &len);
    if (text) {
        ParseSmsText(text, len, record);
    } else {
        std::memset(record, 0, sizeof *record);
    }
}

// Unlike ParseSmsText, every section whose header matches is searched; each '[' line switches
// inSection, key lines before any header are ignored, and the last match wins.
bool FindMessageFileValue(const char* text, size_t len, const char* sectionHeader, const char* key,
                          std::string* value) {
    len = strnlen(text, len);
    LineScanner scan{text, text + len};
    const char* line = nullptr;
    size_t n = 0;
    bool found = false, inSection = false;
    size_t kl = std::strlen(key);
    while (scan.Next(&line, &n)) {
        if (line[0] == '[') {
            inSection = StartsWithNoCase(line, n, sectionHeader);
        } else if (inSection && StartsWithNoCase(line, n, key)) {
            // The raw rest of the line is kept untrimmed: "RetryCount= 3" gives " 3".
            value->assign(line + kl, n - kl);
            found = true;
        }
    }
    return found;
}

bool ReadMessageFileValue(const std::string& path, const char* sectionHeader, const char* key,
                          std::string* value) {
    int fd = queuefs::OpenForReading(path);
    if (fd < 0) return false;
    int64_t size = 0;
    char fixed[kFixedRead];
    std::unique_ptr<char[]> heap;
    size_t len = 0;
    const char* text = nullptr;
    if (queuefs::FileSize(fd, &size))
        text = queuefs::ReadText(fd, size, fixed, sizeof fixed, &heap, &len);
    // The descriptor is closed before parsing; the text lives in fixed or heap, both in this
    // frame.
    queuefs::CloseFile(fd);
    return text && FindMessageFileValue(text, len, sectionHeader, key, value);
}

// A RetryCount of 0 means no send has failed yet. buf holds the prefix plus a whole LastErrorInfo,
// so the error is never cut; "%2u" pads, so 3 retries read "Retry -  3 attempt(s)".
std::string OutboundStatusText(const SmsFileRecord& r) {
    if (r.RetryCount == 0) return "Queued";
    char buf[64 + sizeof r.LastErrorInfo];
    int n = std::snprintf(buf, sizeof buf, "Retry - %2u attempt(s)", unsigned(r.RetryCount));
    if (r.LastErrorInfo[0])
        std::snprintf(buf + n, sizeof buf - size_t(n), " - %s", r.LastErrorInfo);
    return buf;
}

// ---- MMS header files ----

namespace {

// Cuts at the first "/TYPE=" in any case: "12345/TYPE=PLMN" becomes "12345".
void CutTypeSuffix(char* s) {
    for (char* p = s; *p; ++p) {
        if (StartsWithNoCase(p, std::strlen(p), "/TYPE=")) {
            *p = '\0';
            return;
        }
    }
}

}  // namespace

// A repeated From, To or Subject keeps its last value, while every location line appends an
// object. The 8191-byte cap is the same limit ReadMmsHeaderFile puts on the read.
void ParseMmsHeader(const char* text, size_t len, MmsHeader* h) {
    h->From[0] = h->To[0] = h->Subject[0] = '\0';
    h->objects.clear();
    if (len > 8191) len = 8191;
    len = strnlen(text, len);
    LineScanner scan{text, text + len};
    const char* line;
    size_t n;
    // Value after the header name, blanks after the colon skipped.
    auto value = [&](size_t nameLen, const char** v, size_t* vl) {
        size_t i = nameLen;
        while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
        *v = line + i;
        *vl = n - i;
    };
    static const char kFrom[] = "From:", kTo[] = "To:", kSubject[] = "Subject:",
                      kLocation[] = "X-VelmMMS-Content-Location:";
    const char* v;
    size_t vl;
    while (scan.Next(&line, &n)) {
        if (StartsWithNoCase(line, n, kFrom)) {
            value(sizeof kFrom - 1, &v, &vl);
            CopyField(h->From, sizeof h->From, v, vl);
            CutTypeSuffix(h->From);
        } else if (StartsWithNoCase(line, n, kTo)) {
            value(sizeof kTo - 1, &v, &vl);
            CopyField(h->To, sizeof h->To, v, vl);
            CutTypeSuffix(h->To);
        } else if (StartsWithNoCase(line, n, kSubject)) {
            value(sizeof kSubject - 1, &v, &vl);
            CopyField(h->Subject, sizeof h->Subject, v, vl);
        } else if (StartsWithNoCase(line, n, kLocation)) {
            value(sizeof kLocation - 1, &v, &vl);
            // The value is split as "path;type;rest": "img/a.jpg;image/jpeg;x=1" gives path
            // "img/a.jpg" and type "image/jpeg", the rest dropped; without ';' the whole value is
            // the path and the type stays empty. Blanks around ';' are kept.
            std::string all(v, vl);
            size_t semi = all.find(';');
            MmsContentObject o;
            o.path = all.substr(0, semi);
            if (semi != std::string::npos) {
                size_t next = all.find(';', semi + 1);
                o.contentType = all.substr(
                    semi + 1, next == std::string::npos ? std::string::npos : next - semi - 1);
            }
            h->objects.push_back(std::move(o));
        }
    }
}

void ReadMmsHeaderFile(int fd, MmsHeader* header) {
    // Cleared first so a failed size or read leaves an empty header rather than stale values.
    header->From[0] = header->To[0] = header->Subject[0] = '\0';
    header->objects.clear();
    int64_t size = 0;
    if (fd < 0 || !queuefs::FileSize(fd, &size)) return;
    if (size > 8191) size = 8191;
    char fixed[8192];
    std::unique_ptr<char[]> heap;
    size_t len = 0;
    const char* text = queuefs::ReadText(fd, size, fixed, sizeof fixed, &heap, &len);
    if (text) ParseMmsHeader(text, len, header);
}

// ---- Received message text ----

bool IsGsm7Dcs(uint8_t d) {
    // GSM 7-bit: below 0x40 with bits 3-2 clear, 0xC0-0xDF, or 0xF0 and up with bit 2 clear. 0x0C
    // passes the UCS-2 test as well, hence the order.
    return (d < 0x40 && (d & 0x0C) == 0) || (d >= 0xC0 && d <= 0xDF) ||
           (d >= 0xF0 && (d & 0x04) == 0);
}

bool IsUcs2Dcs(uint8_t d) {
    return (d < 0x40 && (d & 0x08)) || (d >= 0xE0 && d <= 0xEF);
}

void HexUcs2ToUtf8(char* text, size_t capacity) {
    if (capacity == 0) return;
    // Units first: decoding before writing keeps the in-place write simple and safe.
    const size_t len = strnlen(text, capacity - 1);
    std::unique_ptr<uint16_t[]> units(new uint16_t[len / 4 + 1]);
    size_t count = 0;
    for (size_t i = 0; i < len && HexDigit(text[i]) >= 0;) {
        unsigned u = 0;
        for (int k = 0; k < 4 && i < len && HexDigit(text[i]) >= 0; ++k, ++i)
            u = u << 4 | unsigned(HexDigit(text[i]));
        units[count++] = uint16_t(u);
    }
    size_t pos = 0;
    for (size_t i = 0; i < count; ++i) {
        // Surrogate units are encoded one by one, as three bytes each.
        if (!SMSPutUTF8(units[i], text, &pos, capacity)) break;
    }
    text[pos] = '\0';
}

void Utf8ToDisplayText(const char* text, char* out, size_t capacity) {
    if (capacity == 0) return;
    constexpr size_t kMaxUnits = 8192;
    std::unique_ptr<uint16_t[]> units(new uint16_t[kMaxUnits]);
    size_t count = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    auto push = [&](uint32_t u) {
        if (count < kMaxUnits) units[count++] = uint16_t(u);
    };
    while (*p && count < kMaxUnits) {
        unsigned lead = *p++;
        // A stray continuation byte (0x80-0xBF) as lead has no following bytes and mask 0xFF, so
        // it becomes its own value, 0x80 giving unit 0x80. Continuation bytes are not checked;
        // only their low 6 bits are taken.
        int more = lead < 0xC0   ? 0
                   : lead < 0xE0 ? 1
                   : lead < 0xF0 ? 2
                   : lead < 0xF8 ? 3
                   : lead < 0xFC ? 4
                                 : 5;
        static const unsigned kLeadMask[6] = {0xFF, 0x1F, 0x0F, 0x07, 0x03, 0x01};
        uint32_t cp = lead & kLeadMask[more];
        bool cut = false;
        for (int i = 0; i < more; ++i) {
            if (!*p) {
                cut = true;
                break;
            }
            cp = cp << 6 | (*p++ & 0x3F);
        }
        // A sequence cut off by the end of the text becomes a 0 unit, shown as "-" below; the
        // outer loop then ends on the NUL.
        if (cut) cp = 0;
        if (cp >= 0x10000) {
            // Beyond the 16-bit range: a surrogate pair (values past U+10FFFF keep their low bits).
            cp -= 0x10000;
            push(0xD800 | ((cp >> 10) & 0x3FF));
            push(0xDC00 | (cp & 0x3FF));
        } else {
            push(cp);
        }
    }
    // Back to display text: 0 units become "-", pairs join, a lone surrogate is replaced.
    size_t pos = 0;
    for (size_t i = 0; i < count; ++i) {
        uint32_t u = units[i];
        // 0 units come only from cut sequences or overlong forms such as C0 80, since the loop
        // never takes a NUL lead.
        if (u == 0) {
            u = '-';
        } else if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 &&
                   units[i + 1] <= 0xDFFF) {
            // Rejoins a pair: 0xD83D, 0xDE00 gives 0x1F600 again.
            u = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            u = '?';
        }
        if (!SMSPutUTF8(u, out, &pos, capacity)) break;
    }
    out[pos] = '\0';
}

std::string ReceivedSmsText(SmsFileRecord* r) {
    // Data is converted in place, so the record no longer holds the raw binary data afterwards;
    // non-binary data, or a DCS passing neither test, is taken as UTF-8 as stored.
    if (r->Binary) {
        if (IsGsm7Dcs(r->Dcs)) {
            GSM7ToUTF8StringN(r->Udh, r->Data, r->Data, sizeof r->Data);
        } else if (IsUcs2Dcs(r->Dcs)) {
            HexUcs2ToUtf8(r->Data, sizeof r->Data);
        }
    }
    constexpr size_t kDisplay = 7168;
    std::unique_ptr<char[]> out(new char[kDisplay]);
    Utf8ToDisplayText(r->Data, out.get(), kDisplay);
    // The std::string copies the text before the unique_ptr frees the buffer.
    return out.get();
}

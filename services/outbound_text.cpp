// Text and binary user data of outbound requests.
#include "services/outbound_text.h"

#include <cstring>

#include "libs/smsuser/gsm7.h"
#include "queues/messagefiles.h"

namespace {

// Returns the value of one hex digit, in either case, or -1 for anything else.
int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Strict UTF-8 to UTF-16 big-endian (characters beyond the first plane as surrogate pairs).
bool Utf8ToUcs2(const char* text, std::vector<uint8_t>* out, size_t* units) {
    // Appends to *out and counts units in *units. On failure the bytes already written stay in
    // *out.
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    auto unit = [&](uint32_t u) {
        out->push_back(uint8_t(u >> 8));
        out->push_back(uint8_t(u));
        ++*units;
    };
    while (*p) {
        uint32_t cp = *p++;
        // The lead byte gives the count of continuation bytes. A stray continuation byte
        // (10xxxxxx) or a 0xF8 to 0xFF byte gives -1.
        int extra = cp < 0x80             ? 0
                    : (cp & 0xE0) == 0xC0 ? 1
                    : (cp & 0xF0) == 0xE0 ? 2
                    : (cp & 0xF8) == 0xF0 ? 3
                                          : -1;
        if (extra < 0) return false;
        static const uint32_t kMask[] = {0x7F, 0x1F, 0x0F, 0x07};
        static const uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
        cp &= kMask[extra];
        for (int i = 0; i < extra; ++i, ++p) {
            // When the text ends mid-sequence, the NUL fails this test, so nothing past the
            // terminator is read.
            if ((*p & 0xC0) != 0x80) return false;
            cp = cp << 6 | (*p & 0x3F);
        }
        // Overlong forms, values past U+10FFFF and encoded surrogates are refused. For example, C0
        // 80 decodes to 0, which is below 0x80.
        if (cp < kLeast[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        // For example, U+1F600 becomes 0xF600 after the subtraction, which gives the pair D83D
        // DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            unit(0xD800 | cp >> 10);
            unit(0xDC00 | (cp & 0x3FF));
        } else {
            unit(cp);
        }
    }
    return true;
}

}  // namespace

// The output is reset first so that nothing from an earlier use of *out survives a failure.
bool EncodeMessage(const SmsFileRecord& r, EncodedMessage* out, std::string* why, bool gsmAllowed) {
    *out = EncodedMessage();
    if (r.Binary) {
        // Two hex digits make each octet, so "0aFF" gives {0x0A, 0xFF} and characters 2.
        size_t n = strlen(r.Data);
        if (n % 2 != 0) {
            *why = "Binary message data is not whole hex octets";
            return false;
        }
        for (size_t i = 0; i < n; i += 2) {
            int hi = Hex(r.Data[i]), lo = Hex(r.Data[i + 1]);
            if (hi < 0 || lo < 0) {
                *why = "Binary message data holds characters that are not hex digits";
                return false;
            }
            out->bytes.push_back(uint8_t(hi << 4 | lo));
        }
        // The request's dcs is passed through unchecked.
        out->dataCoding = r.Dcs;
        out->characters = out->bytes.size();
        return true;
    }
    // The first call only counts septets. A count of (size_t)-1 sends the text to the UCS-2 path,
    // and a false gsmAllowed forces that count.
    size_t septets = gsmAllowed ? SMSUTF8ToGSM7(r.Data, nullptr, 0) : static_cast<size_t>(-1);
    if (septets != static_cast<size_t>(-1)) {
        out->bytes.resize(septets);
        // The second call fills a buffer of exactly the counted size.
        SMSUTF8ToGSM7(r.Data, out->bytes.data(), septets);
        out->gsm = true;
        out->characters = septets;
        out->dataCoding = 0;
        return true;
    }
    // Here characters counts UTF-16 units, so a character beyond the first plane counts as 2.
    if (!Utf8ToUcs2(r.Data, &out->bytes, &out->characters)) {
        *why = "Message text is not valid UTF-8";
        // This drops the partial units Utf8ToUcs2 left behind.
        out->bytes.clear();
        return false;
    }
    out->dataCoding = 8;
    return true;
}

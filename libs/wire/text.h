// Small text helpers the UCP/EMI and CIMD2 codecs and error tables share: digits, hexadecimal
// pairs, and lookups in tables of codes with their names. Header only, so the codecs stay free
// of any library.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace wire {

inline bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The value of a hexadecimal digit in either case, -1 for anything else.
inline int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Upper-case hexadecimal pairs of bytes: "AB" -> "4142".
inline std::string Hex(std::string_view bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 0xF]);
    }
    return out;
}

// The sum of the bytes modulo 256: the checksum both protocols use over different spans.
inline unsigned ByteSum(std::string_view bytes) {
    unsigned sum = 0;
    for (unsigned char c : bytes) sum += c;
    return sum & 0xFF;
}

struct CodeText {
    int code;
    const char* text;
};

// The text of code in a table, or null.
template <size_t N>
const char* FindText(const CodeText (&table)[N], int code) {
    for (const CodeText& e : table)
        if (e.code == code) return e.text;
    return nullptr;
}

}  // namespace wire

// Password scrambling: XOR with the key, minus the nibble-swapped key byte two places on.
#include "config/scramble.h"

#include <cstdint>

namespace {
// Plain text beyond 499 bytes is cut off before scrambling.
constexpr size_t kMaxPlain = 499;

// Swaps the two nibbles, so 0x12 gives 0x21.
uint8_t Swap(uint8_t x) { return uint8_t((x << 4) | (x >> 4)); }
// The key index wraps around the key's length.
uint8_t KeyAt(std::string_view key, size_t i) { return uint8_t(key[i % key.size()]); }
}  // namespace

std::string ScramblePassword(std::string_view key, std::string_view plain) {
    std::string out;
    if (key.empty() || plain.empty()) return out;
    if (plain.size() > kMaxPlain) plain = plain.substr(0, kMaxPlain);
    out.reserve(plain.size() * 2);
    for (size_t i = 0; i < plain.size(); ++i) {
        uint8_t b = uint8_t(plain[i]) ^ KeyAt(key, i);
        // b = (plain XOR key[i]) minus Swap(key[i+2]), mod 256. The high nibble becomes 'A'+n and
        // the low one 'K'+n, so 0x3C gives "DW".
        b = uint8_t(b - Swap(KeyAt(key, i + 2)));
        out.push_back(char('A' + (b >> 4)));
        out.push_back(char('K' + (b & 0x0F)));
    }
    return out;
}

std::string UnscramblePassword(std::string_view key, std::string_view scrambled) {
    std::string out;
    if (key.empty() || scrambled.empty()) return out;
    for (size_t pos = 0, j = 0; pos < scrambled.size(); pos += 2, ++j) {
        char c1 = scrambled[pos];
        uint8_t b = 0;
        // A letter outside its range counts as a zero nibble, and a lone last letter gets a zero
        // low nibble. The steps then run in reverse: add the swapped key byte, then XOR.
        if (c1 >= 'A' && c1 <= 'P') b = uint8_t((c1 - 'A') << 4);
        if (pos + 1 < scrambled.size()) {
            char c2 = scrambled[pos + 1];
            if (c2 >= 'K' && c2 <= 'Z') b = uint8_t(b + (c2 - 'K'));
        }
        b = uint8_t(b + Swap(KeyAt(key, j + 2)));
        b ^= KeyAt(key, j);
        if (b == 0) break;  // the plain text ends at the first zero byte
        out.push_back(char(b));
    }
    return out;
}

// GSM 03.38 default alphabet and extension table to UTF-8, with septet unpacking that
// starts after the fill bits a user data header leaves.
#include "libs/smsuser/gsm7.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace {

// Default alphabet, septet value to Unicode code point.
const uint16_t kDefault[128] = {
    0x0040, 0x00A3, 0x0024, 0x00A5, 0x00E8, 0x00E9, 0x00F9, 0x00EC,  // @ £ $ ¥ è é ù ì
    0x00F2, 0x00C7, 0x000A, 0x00D8, 0x00F8, 0x000D, 0x00C5, 0x00E5,  // ò Ç LF Ø ø CR Å å
    0x0394, 0x005F, 0x03A6, 0x0393, 0x039B, 0x03A9, 0x03A0, 0x03A8,  // Δ _ Φ Γ Λ Ω Π Ψ
    0x03A3, 0x0398, 0x039E, 0x00A0, 0x00C6, 0x00E6, 0x00DF, 0x00C9,  // Σ Θ Ξ (esc) Æ æ ß É
    0x0020, 0x0021, 0x0022, 0x0023, 0x00A4, 0x0025, 0x0026, 0x0027,  //   ! " # ¤ % & '
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // ( ) * + , - . /
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 0-7
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 8 9 : ; < = > ?
    0x00A1, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // ¡ A-G
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // H-O
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // P-W
    0x0058, 0x0059, 0x005A, 0x00C4, 0x00D6, 0x00D1, 0x00DC, 0x00A7,  // X Y Z Ä Ö Ñ Ü §
    0x00BF, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // ¿ a-g
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // h-o
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // p-w
    0x0078, 0x0079, 0x007A, 0x00E4, 0x00F6, 0x00F1, 0x00FC, 0x00E0,  // x y z ä ö ñ ü à
};

// Extension table: the septet after the escape (0x1B) and its character.
struct Extension {
    uint8_t septet;
    uint16_t cp;
};
const Extension kExtension[] = {
    {0x0A, 0x000C}, {0x14, 0x005E}, {0x28, 0x007B}, {0x29, 0x007D}, {0x2F, 0x005C},
    {0x3C, 0x005B}, {0x3D, 0x007E}, {0x3E, 0x005D}, {0x40, 0x007C}, {0x65, 0x20AC},
};

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Octets of a hex text, up to the first character that does not make a full pair.
size_t HexOctets(const char* hex, uint8_t* out, size_t max) {
    size_t n = 0;
    if (!hex) return 0;
    while (n < max && HexValue(hex[0]) >= 0 && HexValue(hex[1]) >= 0) {
        if (out) out[n] = uint8_t(HexValue(hex[0]) << 4 | HexValue(hex[1]));
        ++n;
        hex += 2;
    }
    return n;
}

}  // namespace

extern "C" int SMSPutUTF8(unsigned long cp, char* out, size_t* pos, size_t size) {
    char b[4];
    size_t n;
    cp &= 0x1FFFFF;
    if (cp < 0x80) {
        b[0] = char(cp);
        n = 1;
    } else if (cp < 0x800) {
        b[0] = char(0xC0 | cp >> 6);
        b[1] = char(0x80 | (cp & 0x3F));
        n = 2;
    } else if (cp < 0x10000) {
        b[0] = char(0xE0 | cp >> 12);
        b[1] = char(0x80 | ((cp >> 6) & 0x3F));
        b[2] = char(0x80 | (cp & 0x3F));
        n = 3;
    } else {
        b[0] = char(0xF0 | cp >> 18);
        b[1] = char(0x80 | ((cp >> 12) & 0x3F));
        b[2] = char(0x80 | ((cp >> 6) & 0x3F));
        b[3] = char(0x80 | (cp & 0x3F));
        n = 4;
    }
    if (*pos + n + 1 > size) return 0;
    std::memcpy(out + *pos, b, n);
    *pos += n;
    return 1;
}

extern "C" size_t GSM7ToUTF8StringN(const char* udh, const char* data, char* out, size_t outSize) {
    if (!out || outSize == 0) return 0;
    // Header octets on the air: the header plus its length octet. A header given without its
    // length octet (first octet not equal to the rest's length) still occupies one more.
    uint8_t udhFirst = 0;
    size_t udhOctets = HexOctets(udh, nullptr, SIZE_MAX);
    if (udhOctets > 0) {
        HexOctets(udh, &udhFirst, 1);
        if (size_t(udhFirst) != udhOctets - 1) ++udhOctets;
    }
    const unsigned fill = unsigned((7 - (udhOctets * 8) % 7) % 7);

    // The packed octets are taken out first, since data and out may share a buffer.
    size_t octets = HexOctets(data, nullptr, SIZE_MAX);
    std::unique_ptr<uint8_t[]> packed(new uint8_t[octets + 1]);
    HexOctets(data, packed.get(), octets);

    const size_t bits = octets * 8 > fill ? octets * 8 - fill : 0;
    size_t septets = bits / 7;
    auto septetAt = [&](size_t i) {
        size_t bit = fill + i * 7;
        unsigned v = packed[bit / 8] >> (bit % 8);
        if (bit % 8 > 1) v |= unsigned(packed[bit / 8 + 1]) << (8 - bit % 8);
        return uint8_t(v & 0x7F);
    };
    // Seven zero bits of padding at the very end of the last octet are not an '@'.
    if (septets > 0 && bits % 7 == 0 && septetAt(septets - 1) == 0) --septets;

    size_t pos = 0;
    for (size_t i = 0; i < septets; ++i) {
        uint8_t s = septetAt(i);
        uint32_t cp = kDefault[s];
        if (s == 0x1B) {
            cp = 0x20;  // an escape with nothing usable after it shows as a space
            if (i + 1 < septets) {
                uint8_t next = septetAt(++i);
                cp = next == 0x1B ? 0x20
                                  : kDefault[next];  // unknown extensions show the base character
                for (const Extension& e : kExtension)
                    if (e.septet == next) cp = e.cp;
            }
        }
        if (!SMSPutUTF8(cp, out, &pos, outSize)) break;
    }
    out[pos] = '\0';
    return pos;
}

extern "C" size_t GSM7ToUTF8String(const char* udh, const char* data, char* out) {
    return GSM7ToUTF8StringN(udh, data, out, 8192);
}

extern "C" size_t SMSUTF8ToGSM7(const char* text, unsigned char* out, size_t outSize) {
    const size_t kNotGsm = static_cast<size_t>(-1);
    if (!text) return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    size_t n = 0;
    auto put = [&](uint8_t septet) {
        if (out && n < outSize) out[n] = septet;
        ++n;
    };
    while (*p) {
        // Strict UTF-8: a broken sequence is not text that can be sent as GSM characters.
        uint32_t cp = *p;
        int extra = cp < 0x80 ? 0 : (cp & 0xE0) == 0xC0 ? 1 : (cp & 0xF0) == 0xE0 ? 2 : -1;
        if (extra < 0) return kNotGsm;
        cp &= extra == 0 ? 0x7F : extra == 1 ? 0x1F : 0x0F;
        ++p;
        for (int i = 0; i < extra; ++i, ++p) {
            if ((*p & 0xC0) != 0x80) return kNotGsm;
            cp = cp << 6 | (*p & 0x3F);
        }
        int septet = -1;
        for (int s = 0; s < 128 && septet < 0; ++s)
            if (s != 0x1B && kDefault[s] == cp) septet = s;
        if (septet >= 0) {
            put(uint8_t(septet));
            continue;
        }
        for (const Extension& e : kExtension)
            if (e.cp == cp) septet = e.septet;
        if (septet < 0) return kNotGsm;
        put(0x1B);
        put(uint8_t(septet));
    }
    return n;
}

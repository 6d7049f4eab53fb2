// CIMD2 packet encoding and decoding.
#include "libs/smscimd/packet.h"

#include <stdio.h>

#include "libs/wire/text.h"

namespace cimd {
namespace {

// What each position of the header "nn:nnn" TAB must hold, after STX.
bool HeaderByteOk(size_t pos, char c) {
    if (pos == 3) return c == ':';
    if (pos == 7) return c == '\t';
    return wire::IsDigit(c);
}

// OperationName looks codes up here. A response's code is its request's code plus 50, so login is
// 1 and login response is 51.
const wire::CodeText kOperationNames[] = {
    {1, "login"},
    {2, "logout"},
    {3, "submit message"},
    {4, "enquire message status"},
    {5, "delivery request"},
    {6, "cancel message"},
    {8, "set"},
    {9, "get"},
    {20, "deliver message"},
    {23, "deliver status report"},
    {40, "alive"},
    {51, "login response"},
    {52, "logout response"},
    {53, "submit message response"},
    {54, "enquire message status response"},
    {55, "delivery request response"},
    {56, "cancel message response"},
    {58, "set response"},
    {59, "get response"},
    {70, "deliver message response"},
    {73, "deliver status report response"},
    {90, "alive response"},
    {98, "general error response"},
    {99, "nack"},
};

}  // namespace

// The header bytes that have come are checked before ETX is looked for. A stream that is not CIMD2
// therefore fails at once, not only after kMaxPacket bytes.
Take TakePacket(std::string_view data, Packet* packet, size_t* used, std::string* why) {
    if (data.empty()) return Take::kNeedMore;
    if (data[0] != kStx) {
        *why = "the packet does not start with STX";
        return Take::kMalformed;
    }
    for (size_t pos = 1; pos < 8 && pos < data.size(); ++pos) {
        if (!HeaderByteOk(pos, data[pos])) {
            *why =
                "the header is not a two-digit operation code, \":\", a three-digit packet "
                "number and TAB";
            return Take::kMalformed;
        }
    }
    size_t end = 1;
    // An STX before the ETX is refused rather than taken as the start of a new packet, since this
    // packet would then have lost its end.
    while (end < data.size() && end < kMaxPacket && data[end] != kEtx) {
        if (data[end] == kStx) {
            *why = "STX inside a packet";
            return Take::kMalformed;
        }
        ++end;
    }
    if (end >= kMaxPacket) {
        *why = "no ETX within " + std::to_string(kMaxPacket) + " bytes";
        return Take::kMalformed;
    }
    // Data ran out before an ETX while still under kMaxPacket, so the caller should wait for more
    // bytes.
    if (end == data.size()) return Take::kNeedMore;
    if (end < 8) {
        *why = "the packet ends inside its header";
        return Take::kMalformed;
    }
    Packet p;
    // The header bytes are already known to be digits, so these values stay within 0..99 and
    // 0..999.
    p.operation = (data[1] - '0') * 10 + (data[2] - '0');
    p.number = (data[4] - '0') * 100 + (data[5] - '0') * 10 + (data[6] - '0');
    // Parameters, each followed by TAB; what follows the last TAB is the checksum or nothing.
    size_t start = 8;
    // A TAB beyond end belongs to a following packet in data, so the loop stops there. The value
    // after "ccc:" may be empty.
    for (;;) {
        size_t tab = data.find('\t', start);
        if (tab == std::string_view::npos || tab > end) break;
        std::string_view field = data.substr(start, tab - start);
        if (field.size() < 4 || !wire::IsDigit(field[0]) || !wire::IsDigit(field[1]) ||
            !wire::IsDigit(field[2]) || field[3] != ':') {
            *why = "a parameter is not a three-digit code followed by \":\"";
            return Take::kMalformed;
        }
        int code = (field[0] - '0') * 100 + (field[1] - '0') * 10 + (field[2] - '0');
        // Repeated codes are all kept in order; FindParameter returns the first of them.
        p.parameters.emplace_back(code, std::string(field.substr(4)));
        start = tab + 1;
    }
    // The trailer is what lies between the last TAB and ETX. The checksum covers every byte up to
    // and including that TAB. For STX 51:001 TAB with no parameters the bytes sum to 316, which is
    // 0x3C modulo 256, so the trailer must read 3C.
    std::string_view trailer = data.substr(start, end - start);
    if (trailer.size() == 2 && wire::HexValue(trailer[0]) >= 0 && wire::HexValue(trailer[1]) >= 0) {
        p.hasChecksum = true;
        unsigned given =
            static_cast<unsigned>(wire::HexValue(trailer[0]) * 16 + wire::HexValue(trailer[1]));
        // A mismatch only clears checksumOk; the packet is still returned as complete.
        p.checksumOk = wire::ByteSum(data.substr(0, start)) == given;
    } else if (!trailer.empty()) {
        *why = "the packet does not end in TAB, with or without a two-digit checksum";
        return Take::kMalformed;
    }
    // The text keeps STX through ETX as received, so MaskedText can rebuild it from the same
    // bytes.
    p.text = std::string(data.substr(0, end + 1));
    *packet = std::move(p);
    *used = end + 1;
    return Take::kComplete;
}

// Operation, number and codes are folded into 0..99, 0..999 and 0..999, negative values too (-1
// becomes 99), so every field keeps its fixed width. Values go in as given, so callers check them
// with ValueSafe. With no parameters, the checksum covers just the header up to its TAB.
std::string EncodePacket(int operation, int number,
                         const std::vector<std::pair<int, std::string>>& parameters) {
    char head[16];
    snprintf(head, sizeof head, "%c%02d:%03d\t", kStx, ((operation % 100) + 100) % 100,
             ((number % 1000) + 1000) % 1000);
    std::string out = head;
    for (const auto& [code, value] : parameters) {
        char c[8];
        snprintf(c, sizeof c, "%03d:", ((code % 1000) + 1000) % 1000);
        out += c + value + "\t";
    }
    char checksum[4];
    snprintf(checksum, sizeof checksum, "%02X", wire::ByteSum(out));
    out += checksum;
    out.push_back(kEtx);
    return out;
}

// These three bytes would end a field, start a packet or end one, so TakePacket would split or
// refuse the packet carrying them.
bool ValueSafe(std::string_view text) {
    for (char c : text)
        if (c == '\t' || c == kStx || c == kEtx) return false;
    return true;
}

// User identity (010) goes first, then password (011).
std::string EncodeLogin(int number, std::string_view user, std::string_view password) {
    return EncodePacket(kLogin, number,
                        {{kUserIdentity, std::string(user)}, {kPassword, std::string(password)}});
}

std::string EncodeLogout(int number) {
    return EncodePacket(kLogout, number, {});
}

const std::string* FindParameter(const Packet& packet, int code) {
    for (const auto& p : packet.parameters)
        if (p.first == code) return &p.second;
    return nullptr;
}

// Only a login with a non-empty password is rebuilt; any other packet comes back unchanged. The
// rebuild keeps the first 8 bytes (STX and header) and everything after the last TAB, so the
// checksum shown is still the one computed over the real password.
std::string MaskedText(const Packet& packet) {
    const std::string* password = FindParameter(packet, kPassword);
    if (password == nullptr || password->empty() || packet.operation != kLogin) return packet.text;
    std::string out = packet.text.substr(0, 8);
    for (const auto& [code, value] : packet.parameters) {
        char c[8];
        snprintf(c, sizeof c, "%03d:", code);
        out += c + (code == kPassword ? std::string("********") : value) + "\t";
    }
    size_t lastTab = packet.text.rfind('\t');
    return out + packet.text.substr(lastTab + 1);
}

// Codes missing from kOperationNames, such as 7, give null.
const char* OperationName(int operation) {
    return wire::FindText(kOperationNames, operation);
}

}  // namespace cimd

// CIMD2 packets: the encoder for the operations this client sends (login, logout) and the
// decoder for what a message centre sends back. Pure functions over byte strings, so the
// decoder can be fuzzed alone.
//
// A packet is STX, the two-digit operation code, ":", the three-digit packet number, TAB, then
// parameters "ccc:value" each followed by TAB, then optionally a two-digit hexadecimal checksum,
// then ETX. The checksum is the sum of the bytes from STX up to and including the last TAB,
// modulo 256, in upper-case hexadecimal. Requests of the application carry odd packet numbers;
// the response to a request has the request's operation code plus 50 and its packet number.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cimd {

constexpr char kStx = 0x02;
constexpr char kEtx = 0x03;
// Longest packet accepted from a message centre. CIMD2 sets no overall limit, but its
// parameters are short: a submit with every parameter at its maximum stays under 2 KB, so a
// longer stretch without ETX is not CIMD2 (or is corrupt).
constexpr size_t kMaxPacket = 8192;

enum Operation : int {
    kLogin = 1,
    kLogout = 2,
    kSubmit = 3,
    kDeliverMessage = 20,
    kDeliverStatusReport = 23,
    kAlive = 40,
    kResponseOffset = 50,
    kGeneralErrorResponse = 98,
    kNack = 99,
};

enum Parameter : int {
    kUserIdentity = 10,
    kPassword = 11,
    kErrorCode = 900,
    kErrorText = 901,
};

struct Packet {
    int operation = 0;
    int number = 0;
    std::vector<std::pair<int, std::string>> parameters;  // in packet order
    bool hasChecksum = false;
    bool checksumOk = true;  // true when absent
    std::string text;        // the packet with STX and ETX, as received
};

enum class Take { kNeedMore, kComplete, kMalformed };

// Looks at the start of data: kComplete with *packet filled and *used set to the packet's size;
// kNeedMore while what has come is a consistent start of a packet shorter than kMaxPacket;
// kMalformed with the reason in *why otherwise (no STX, a header that is not "nn:nnn" and TAB, a
// parameter that is not "nnn:", STX inside, no ETX within kMaxPacket, a trailer that is neither
// empty nor two hex digits). A wrong checksum is not malformed: checksumOk is false.
Take TakePacket(std::string_view data, Packet* packet, size_t* used, std::string* why);

// A whole packet with STX, the checksum and ETX.
std::string EncodePacket(int operation, int number,
                         const std::vector<std::pair<int, std::string>>& parameters);

// True when text can travel as a parameter value: no TAB, STX or ETX.
bool ValueSafe(std::string_view text);

std::string EncodeLogin(int number, std::string_view user, std::string_view password);
std::string EncodeLogout(int number);

// The first value of a parameter, or null.
const std::string* FindParameter(const Packet& packet, int code);

// The packet's text with the password parameter replaced by stars, for progress lines.
std::string MaskedText(const Packet& packet);

// "login", "login response", "deliver message", ... or null for an unknown operation code.
const char* OperationName(int operation);

}  // namespace cimd

// Fuzz target: a byte stream from a CIMD2 message centre, cut into packets and decoded as the
// client does. A packet the decoder accepts with a good upper-case checksum must encode back to
// the same bytes, so nothing it reports differs from what was received.
#include <cstddef>
#include <cstdint>
#include <string>

#include "libs/smscimd/packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    while (!in.empty()) {
        cimd::Packet p;
        size_t used = 0;
        std::string why;
        if (cimd::TakePacket(in, &p, &used, &why) != cimd::Take::kComplete) break;
        if (used < 9 || used > in.size() || used > cimd::kMaxPacket || p.text.size() != used)
            __builtin_trap();
        size_t n = p.text.size();
        bool upper = p.hasChecksum && p.text[n - 2] < 'a' && p.text[n - 3] < 'a';
        if (upper && p.checksumOk &&
            cimd::EncodePacket(p.operation, p.number, p.parameters) != in.substr(0, used))
            __builtin_trap();
        cimd::FindParameter(p, cimd::kErrorCode);
        cimd::MaskedText(p);
        cimd::OperationName(p.operation);
        in.remove_prefix(used);
    }
    return 0;
}

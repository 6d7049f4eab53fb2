// Fuzz target: a byte stream from a UCP/EMI message centre, cut into frames and decoded as the
// client does. A frame the decoder accepts with a good checksum must encode back to the same
// bytes, so nothing it reports differs from what was received.
#include <cstddef>
#include <cstdint>
#include <string>

#include "libs/smsucp/frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    while (!in.empty()) {
        ucp::Frame f;
        size_t used = 0;
        std::string why;
        if (ucp::TakeFrame(in, &f, &used, &why) != ucp::Take::kComplete) break;
        if (used < ucp::kMinLength + 2 || used > in.size() || f.text.size() != used - 2)
            __builtin_trap();
        std::string again = ucp::EncodeFrame(f.trn, f.kind, f.operation, f.fields);
        bool upper = f.text.back() < 'a' && f.text[f.text.size() - 2] < 'a';
        if (f.checksumOk && upper && again != in.substr(0, used)) __builtin_trap();
        ucp::Result r;
        ucp::DecodeResult(f, &r);
        ucp::MaskedText(f);
        ucp::OperationName(f.operation);
        in.remove_prefix(used);
    }
    return 0;
}

// Fuzz target: every reading of modem answers on arbitrary bytes (garbage, binary, cut-off
// reports, huge numbers).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "modem/modem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view reply(reinterpret_cast<const char*>(data), size);
    volatile bool sink = ModemReplyIsOK(reply);
    sink = ReplyHasFinal(reply);
    sink = ReplyHasPrompt(reply);
    sink = CfunListsResetFlag(reply);
    sink = RadioIsOn(reply) == Tri::kYes;
    sink = OperatorRegistered(reply) == Tri::kYes;
    std::string meaning = AtErrorMeaning(reply);
    std::string shown = PrintableReply(reply);
    // The printable form holds only printable ASCII and CR LF pairs.
    for (size_t i = 0; i < shown.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(shown[i]);
        if (c == '\r' && i + 1 < shown.size() && shown[i + 1] == '\n') {
            ++i;
            continue;
        }
        if (c < 0x20 || c > 0x7E) __builtin_trap();
    }
    (void)sink;
    return 0;
}

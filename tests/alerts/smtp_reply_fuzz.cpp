// Fuzz target: SMTP replies as a server may send them, through the reply reader, the display
// form and the EHLO extension lookup.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "alerts/smtp_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string received(reinterpret_cast<const char*>(data), size);
    BlankNulBytes(&received[0], received.size());
    SmtpReply r = ParseSmtpReply(received);
    if (r.state == SmtpReplyState::kIncomplete) {
        if (r.length != 0) abort();
    } else {
        // The reply ends with its final line's LF, which begins with the code.
        if (r.length == 0 || r.length > received.size() || received[r.length - 1] != '\n') abort();
        if (r.code < 0 || r.code > 999) abort();
    }
    std::string shown = ReplyLinesForDisplay(received.substr(0, r.length));
    for (char c : shown)
        if (c == '\r' || (static_cast<unsigned char>(c) < 0x20 && c != '\n')) abort();
    EhloOffers(received, "STARTTLS");
    EhloOffers(received, "");
    return 0;
}

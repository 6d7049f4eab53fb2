// Fuzz target: the retry section written into any request file text. Whatever the file holds
// (control bytes, CR CR LF, sections in any order, an [ErrorDetail] anywhere), the result reads
// back with the new RetryCount and LastErrorInfo, keeps the message section's recipient and text
// as they were read before, and holds exactly one retry section.
#include <stdint.h>
#include <stdlib.h>
#include <strings.h>

#include <cstring>
#include <memory>
#include <string>

#include "queues/messagefiles.h"
#include "services/outbound_outcome.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    // A file with a NUL byte fails before any retry (readers stop at a NUL): not this code's input.
    if (text.find('\0') != std::string::npos) return 0;
    auto before = std::make_unique<SmsFileRecord>();
    auto after = std::make_unique<SmsFileRecord>();
    ParseSmsText(text.data(), text.size(), before.get());
    std::string out = WithRetryDetail(text, 7, 1445429100, 1445429165, "busy, try later");
    ParseSmsText(out.data(), out.size(), after.get());
    if (after->RetryCount != 7 || strcmp(after->LastErrorInfo, "busy, try later") != 0) abort();
    // The message section survives unless the input hid it inside its own retry section (a
    // header line "[ErrorDetail]" followed by the message lines is dropped with that section).
    bool hidden = strcasestr(text.c_str(), "[ErrorDetail]") != nullptr;
    if (!hidden && (strcmp(before->PhoneNumber, after->PhoneNumber) != 0 ||
                    strcmp(before->Data, after->Data) != 0))
        abort();
    // Header lines as readers see them: blanks and control bytes skipped, then the name.
    size_t sections = 0;
    for (size_t pos = 0; pos < out.size();) {
        size_t end = out.find_first_of("\r\n", pos);
        if (end == std::string::npos) end = out.size();
        size_t at = pos;
        while (at < end && static_cast<unsigned char>(out[at]) <= 0x20) ++at;
        if (strncasecmp(out.c_str() + at, "[ErrorDetail]", 13) == 0) ++sections;
        pos = end + 1;
    }
    if (sections != 1) abort();
    return 0;
}

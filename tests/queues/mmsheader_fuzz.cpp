// Fuzzes the MMS header reader.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "queues/messagefiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MmsHeader h;
    // The parse result is ignored, so the checks below run on whatever the reader left in h, even
    // after rejecting the input.
    ParseMmsHeader(reinterpret_cast<const char*>(data), size, &h);
    // strnlen reaching the full capacity means the field has no NUL terminator, and abort() makes
    // the fuzzer report that input as a crash.
    if (strnlen(h.From, sizeof h.From) == sizeof h.From) abort();
    if (strnlen(h.To, sizeof h.To) == sizeof h.To) abort();
    if (strnlen(h.Subject, sizeof h.Subject) == sizeof h.Subject) abort();
    // Content object paths must carry neither LF nor CR.
    for (const MmsContentObject& o : h.objects)
        if (o.path.find('\n') != std::string::npos || o.path.find('\r') != std::string::npos)
            abort();
    return 0;
}

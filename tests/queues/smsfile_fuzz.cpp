// Fuzzes the message file reader through a real file descriptor, and the received-text
// conversions on whatever it parsed.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "queues/messagefiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int fd = -1;
    if (fd < 0) {
        char path[] = "/tmp/velm-smsfile-fuzz-XXXXXX";
        fd = mkstemp(path);
        if (fd < 0) abort();
        unlink(path);
    }
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size)) abort();
    std::unique_ptr<SmsFileRecord> r(new SmsFileRecord);
    ReadSmsFile(fd, r.get());
    // Every text field is terminated within its capacity.
    if (strnlen(r->PhoneNumber, sizeof r->PhoneNumber) == sizeof r->PhoneNumber) abort();
    if (strnlen(r->Data, sizeof r->Data) == sizeof r->Data) abort();
    if (strnlen(r->LastErrorInfo, sizeof r->LastErrorInfo) == sizeof r->LastErrorInfo) abort();
    OutboundStatusText(*r);
    std::string text = ReceivedSmsText(r.get());
    if (text.size() >= 7168) abort();
    // The same bytes as Data of a binary message in each coding.
    for (uint8_t dcs : {0x00, 0x08}) {
        std::memset(r.get(), 0, sizeof *r);
        r->Binary = 1;
        r->Dcs = dcs;
        size_t n = size < sizeof r->Data - 1 ? size : sizeof r->Data - 1;
        std::memcpy(r->Data, data, n);
        std::memcpy(r->Udh, data, size < 40 ? size : 40);
        ReceivedSmsText(r.get());
    }
    return 0;
}

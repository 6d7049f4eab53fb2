// Finding libsmsssl.so for the senders.
#include "services/send_tls.h"

#include <cstdlib>

#include "config/directories.h"
#include "platform/process.h"

// The file name is appended to ProgramDirectory() as it stands; no separator is added here.
std::string SenderLibraryPath(const char* file) {
    return ProgramDirectory() + file;
}

void ApplyResponseTimeout(void (*set)(int milliseconds)) {
    const char* ms = getenv("VELMSMS_SMPP_TIMEOUT_MS");
    // Unset, zero, negative or non-numeric values (atoi gives 0) leave the library's own timeout
    // in place, as does a library without the setter.
    if (set && ms && atoi(ms) > 0) set(atoi(ms));
}

namespace {
// initLib runs only once every required entry is found, and a zero result counts as failure, so
// the library is then released by the loader.
bool FillTls(void* lib, SenderTlsCalls* calls) {
    int (*initLib)() = nullptr;
    FindEntry(lib, "sslInitLib", &initLib);
    FindEntry(lib, "sslInitSession", &calls->initSession);
    FindEntry(lib, "sslInitSessionExplained", &calls->initSessionExplained);
    FindEntry(lib, "sslFreeSession", &calls->freeSession);
    FindEntry(lib, "sslSend", &calls->send);
    FindEntry(lib, "sslRecv", &calls->recv);
    FindEntry(lib, "sslSetTimeout", &calls->setTimeout);
    // Kept loaded for the run once started: sessions made by this copy live in it.
    return initLib && calls->initSession && calls->freeSession && calls->send && calls->recv &&
           initLib() != 0;
}
}  // namespace

const SenderTlsCalls* SenderTls() {
    return LoadSenderLibrary<SenderTlsCalls>("libsmsssl.so", FillTls);
}

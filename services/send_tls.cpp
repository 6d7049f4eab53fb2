// Finding libsmsssl.so for the senders.
#include "services/send_tls.h"

#include <mutex>
#include <string>

#include "config/directories.h"
#include "platform/process.h"

const SenderTlsCalls* SenderTls() {
    static std::once_flag once;
    static SenderTlsCalls calls{};
    static bool present = false;
    std::call_once(once, [] {
        void* lib = proc::LoadLibrary(ProgramDirectory() + "libsmsssl.so");
        if (!lib) return;
        int (*initLib)() = nullptr;
        FindEntry(lib, "sslInitLib", &initLib);
        FindEntry(lib, "sslInitSession", &calls.initSession);
        FindEntry(lib, "sslInitSessionExplained", &calls.initSessionExplained);
        FindEntry(lib, "sslFreeSession", &calls.freeSession);
        FindEntry(lib, "sslSend", &calls.send);
        FindEntry(lib, "sslRecv", &calls.recv);
        FindEntry(lib, "sslSetTimeout", &calls.setTimeout);
        present = initLib && calls.initSession && calls.freeSession && calls.send && calls.recv &&
                  initLib() != 0;
        // Kept loaded for the run: sessions made by this copy live in it.
        if (!present) proc::FreeLibrary(lib);
    });
    return present ? &calls : nullptr;
}

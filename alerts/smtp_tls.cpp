// Finds the SSL/TLS library's calls for the SMTP client: libsmsssl.so from the program
// directory, loaded once, all or nothing.
#include <mutex>

#include "alerts/smtp_client.h"
#include "config/directories.h"
#include "platform/process.h"

const SmtpTls* LoadSmtpTls() {
    static std::once_flag once;
    static SmtpTls calls;
    static bool present = false;
    std::call_once(once, [] {
        void* lib = proc::LoadLibrary(ProgramDirectory() + "libsmsssl.so");
        if (lib == nullptr) return;
        auto find = [lib](const char* name) { return proc::FindSymbol(lib, name); };
        calls.initSession = reinterpret_cast<decltype(calls.initSession)>(find("sslInitSession"));
        calls.freeSession = reinterpret_cast<decltype(calls.freeSession)>(find("sslFreeSession"));
        calls.send = reinterpret_cast<decltype(calls.send)>(find("sslSend"));
        calls.recv = reinterpret_cast<decltype(calls.recv)>(find("sslRecv"));
        calls.dataPending = reinterpret_cast<decltype(calls.dataPending)>(find("sslDataPending"));
        calls.setTimeout = reinterpret_cast<decltype(calls.setTimeout)>(find("sslSetTimeout"));
        calls.sessionInfo = reinterpret_cast<decltype(calls.sessionInfo)>(find("sslSessionInfo"));
        int (*initLib)() = reinterpret_cast<int (*)()>(find("sslInitLib"));
        present = calls.initSession && calls.freeSession && calls.send && calls.recv &&
                  calls.dataPending && calls.setTimeout && initLib && initLib() != 0;
        // The library stays loaded for the rest of the run, as the program's other users of it.
        if (!present) proc::FreeLibrary(lib);
    });
    return present ? &calls : nullptr;
}

// The companion libraries the senders use, found in the program directory on first need: the
// protocol libraries (all or nothing, like the console's loader) and the TLS calls of
// libsmsssl.so, started with sslInitLib. Null when a library is absent or cannot start.
#pragma once

#include <mutex>
#include <string>

#include "platform/process.h"

std::string SenderLibraryPath(const char* file);
// The response timeout for the protocol libraries: VELMSMS_SMPP_TIMEOUT_MS when set (the
// service's environment), handed to the library's setter when it has one.
void ApplyResponseTimeout(void (*set)(int milliseconds));

// Loads file once: fill finds the entries into calls and says whether every required one is
// there; a library that lacks one is released, and the result is null for the whole run.
template <class Calls>
const Calls* LoadSenderLibrary(const char* file, bool (*fill)(void* lib, Calls* calls)) {
    static std::once_flag once;
    static Calls calls{};
    static bool present = false;
    std::call_once(once, [&] {
        void* lib = proc::LoadLibrary(SenderLibraryPath(file));
        present = lib != nullptr && fill(lib, &calls);
        if (lib && !present) proc::FreeLibrary(lib);
    });
    return present ? &calls : nullptr;
}

// A library's entry point as a typed function pointer (null when missing or lib is null).
template <class F>
void FindEntry(void* lib, const char* name, F* fn) {
    *fn = lib ? reinterpret_cast<F>(proc::FindSymbol(lib, name)) : nullptr;
}

struct SenderTlsCalls {
    void* (*initSession)(int sock, char* reason);
    // Optional: the failure's reason in an administrator's words (null when missing).
    void* (*initSessionExplained)(int sock, const char* host, char* reason, int reasonSize);
    void (*freeSession)(void* session);
    int (*send)(void* session, const void* data, int length);
    int (*recv)(void* session, void* buffer, int size);
    void (*setTimeout)(void* session, int milliseconds);  // optional
};

const SenderTlsCalls* SenderTls();

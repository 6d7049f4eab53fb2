// The TLS calls of libsmsssl.so that the senders use, found in the program directory on first
// need and started with sslInitLib; null when the library is absent or cannot start.
#pragma once

#include "platform/process.h"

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
